/*
 * Runs a blocking HTTP exchange over one libcurl handle. open() sets the options common to every
 * exchange, the caller adds its own through handle(), and perform() sends the request and turns
 * libcurl's result into a status, a text and a Failure.
 */
#include "platform/lan_http.h"

#include <cerrno>

#include "platform/close_on_exec.h"

namespace penlark::platform {

std::optional<LanHttp> LanHttp::open(const std::string& url) {
  // curl_global_init is not thread-safe; a function-local static runs it exactly once.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  LanHttp http;
  http.curl_.reset(curl_easy_init());
  if (!http.curl_) return std::nullopt;
  // On the heap because libcurl keeps the raw pointer: moving the LanHttp out of open() leaves the
  // buffer's address unchanged.
  http.error_ = std::make_unique<char[]>(CURL_ERROR_SIZE);
  http.error_[0] = '\0';
  CURL* c = http.curl_.get();
  curl_sockets_close_on_exec(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, http.error_.get());
  return http;
}

LanHttp::Failure LanHttp::classify(CURLcode rc, long os_errno, bool request_sent) {
  switch (rc) {
    case CURLE_OK:
      return Failure::None;
    case CURLE_COULDNT_CONNECT:
      switch (os_errno) {
        case ECONNREFUSED:
          return Failure::Refused;
        case ETIMEDOUT:
          return Failure::ConnectTimeout;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case EADDRNOTAVAIL:
          return Failure::Unreachable;
        default:
          return Failure::Other;
      }
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl has one code for both time-outs, so the bytes sent decide: 0 means the connection
      // never carried a request, 180 means the phone had been reached.
      return request_sent ? Failure::AnswerTimeout : Failure::ConnectTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Failure::Dropped;
    default:
      return Failure::Other;
  }
}

LanHttp::Outcome LanHttp::perform() {
  Outcome out;
  CURLcode rc = curl_easy_perform(curl_.get());
  // Read even on failure: an exchange that breaks in mid-body can report status 200 together with
  // Failure::Dropped.
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &out.status);
  if (rc != CURLE_OK) {
    // libcurl may leave the buffer empty for some errors; the generic text for the code then
    // stands in.
    out.error = error_[0] ? std::string(error_.get()) : curl_easy_strerror(rc);
    long os_errno = 0;
    long request_bytes = 0;
    curl_easy_getinfo(curl_.get(), CURLINFO_OS_ERRNO, &os_errno);
    curl_easy_getinfo(curl_.get(), CURLINFO_REQUEST_SIZE, &request_bytes);
    out.failure = classify(rc, os_errno, request_bytes > 0);
  }
  return out;
}

}  // namespace penlark::platform
