// The start-up probe: a few seconds after the window opens, one request to the program's own
// LAN server through the system's curl, whose answer nobody reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/local_address.h"

namespace penlark {

struct ProbeOptions {
  std::chrono::milliseconds delay{3000};
  std::uint16_t port = 9527;
  // The curl to run, by absolute path; none when the system has no curl.
  std::optional<std::string> curl_path;
  platform::AddressQueries addresses;
};

// The real delay, port, curl and address queries.
ProbeOptions default_probe_options();

// Body of the probe thread: sleeps, takes the local address and starts curl with the one
// argument "http://<address>:<port>" without waiting for it. Without an address or without
// curl it does nothing. Returns whether a child was started.
bool server_probe_thread(const ProbeOptions& options);

}  // namespace penlark
