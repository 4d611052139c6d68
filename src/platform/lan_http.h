// One HTTP exchange with a phone on the LAN, the one way the push and the pull reach it:
// plain http only, never through a proxy, no redirects, no signals, its sockets
// close-on-exec, libcurl's process-wide set-up done once before the first handle.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace penlark::platform {

class LanHttp {
 public:
  // Why an exchange failed, as far as the writer needs to know it.
  enum class Failure {
    None,
    Unreachable,     // no route to the address, or the host is down
    Refused,         // the address answered, nothing listens on the port
    ConnectTimeout,  // no answer to the connection attempt in time
    AnswerTimeout,   // connected, but the answer did not come in time
    Dropped,         // the connection broke during the exchange
    Other,
  };
  // From libcurl's result, the socket's errno and whether the request went out.
  static Failure classify(CURLcode rc, long os_errno, bool request_sent);

  // None when libcurl cannot make a handle.
  static std::optional<LanHttp> open(const std::string& url);

  // For the exchange's own options: method, headers, body, time-outs.
  CURL* handle() const { return curl_.get(); }

  struct Outcome {
    long status = 0;                   // 0: no response head came
    std::optional<std::string> error;  // libcurl's description when the exchange failed
    Failure failure = Failure::None;
  };
  Outcome perform();

 private:
  struct Cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, Cleanup> curl_;
  std::unique_ptr<char[]> error_;  // CURL_ERROR_SIZE bytes, kept as long as the handle
};

}  // namespace penlark::platform
