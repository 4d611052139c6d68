// What start-up hands the LAN sync server: the transport's settings, and what the routes
// need besides: the store and the shared managers (the commands' own state), the phone's
// receiver and the pairing throttle's settings.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.h"
#include "dispatch/app_state.h"
#include "lan_routes/pairing_throttle.h"
#include "lan_transport/config.h"

namespace penlark::lan_routes {

struct ServerConfig : lan_transport::TransportConfig {
  uint16_t phone_port = 9529;  // the phone's own receiver, for pulls
  std::string desktop_name;    // the local IPv4 address, or "Desktop"

  // The store's path, the managers and the clock, the very instances the commands use (a
  // sign-in's record and the notifications read "now" from its clock).
  dispatch::AppState app;

  // The stored-user file; none: its usual place (which may fail, as the sign-in reports).
  std::optional<std::string> user_file;

  std::chrono::milliseconds phone_timeout{30000};  // a whole pull from the phone
  // A sync preparation that no transfer followed stops counting as running after this.
  std::chrono::milliseconds preparation_lifetime{std::chrono::minutes(10)};

  // Wrong pairing codes from one peer: each failure after the first few makes that peer
  // wait longer. They never void the code on the desktop's screen.
  unsigned pairing_failures_before_delay = 3;
  std::chrono::milliseconds pairing_failure_delay{500};
  SteadyClock pairing_clock = system_steady_clock();  // what those waits are measured by
  ThrottleBounds pairing_bounds;  // peers remembered, checks over one code's life

  size_t max_field_bytes = 256;  // a device's id, name, type and address, each
};

}  // namespace penlark::lan_routes
