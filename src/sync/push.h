// Sending the store to the phone's own receiver: a gzip copy of a consistent snapshot,
// posted in one request to http://<IPv4>:9529/sync/receive.
#pragma once

#include <cstdint>
#include <string>

#include "common/expected.h"

namespace penlark::sync {

inline constexpr uint16_t kPhoneReceiverPort = 9529;

struct PushRequest {
  std::string device_ip;  // must be an IPv4 address literal
  std::string device_id;
  std::string token;  // never printed
};

struct PushLimits {
  uint16_t port = kPhoneReceiverPort;
  long connect_timeout_ms = 5000;
  // A transfer slower than this many bytes per second for this long is given up.
  long low_speed_bytes = 1024;
  long low_speed_seconds = 20;
};

// The folder of the store as the push reports it: the path without its last component
// ("" for a bare file name, "." for an empty path).
std::string database_folder(const std::string& db_path);

// The status and its standard reason phrase, the one table for the push and the pull:
// "200 OK", "404 Not Found", "599 <unknown status code>".
std::string http_status_text(long status);

// True for a dotted-decimal IPv4 address and nothing else (no host names, ports or paths).
bool is_ipv4_literal(const std::string& text);

// Success when the phone answered 2xx; otherwise the error text of the step that failed. A phone
// out of reach reads as the kind of failure and the address, in Chinese, for the writer; the
// libcurl text behind it is printed only.
Status<std::string> push_database_to_app(const std::string& db_path, const PushRequest& request,
                                         const PushLimits& limits = {});

}  // namespace penlark::sync
