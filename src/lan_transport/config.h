// What start-up hands the LAN sync server: where to listen, the store and the shared managers
// (the commands' own state), and the settings tests change (ports, time-outs, limits, extra
// page origins).
#pragma once

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/expected.h"
#include "dispatch/app_state.h"
#include "lan_routes/pairing_throttle.h"

namespace penlark::peers {
class ConnectionLimiter;
}  // namespace penlark::peers

namespace penlark::server {

// The page of the desktop itself.
inline constexpr const char* kAppOrigin = "penlark://localhost";

inline constexpr uint64_t kJsonBodyLimit = 2'097'152;  // 2 MiB
inline constexpr uint64_t kRawBodyLimit = 52'428'800;  // 50 MiB

// The reads bodies took from their connections, and the bytes those brought: how a framing
// is read shows in the bytes per read (tests compare framings by it).
struct BodyReads {
  std::atomic<uint64_t> reads{0};
  std::atomic<uint64_t> bytes{0};
};

struct ServerConfig {
  std::string host = "0.0.0.0";
  uint16_t port = 9527;        // 0: any free port (tests)
  uint16_t phone_port = 9529;  // the phone's own receiver, for pulls
  std::string desktop_name;    // the local IPv4 address, or "Desktop"

  // The store's path and the managers, the very instances the commands use.
  dispatch::AppState app;
  // What a sign-in's record and the notifications read as "now".
  UtcClock clock = system_utc_clock();

  // The stored-user file; none: its usual place (which may fail, as the sign-in reports).
  std::optional<std::string> user_file;

  // Origins besides the app's own that may use the routes without a token (the interface's
  // development server, the end-to-end test server).
  std::vector<std::string> allowed_origins;

  std::chrono::milliseconds head_timeout{5000};        // a request head, first or next
  std::chrono::milliseconds body_idle_timeout{30000};  // no body byte for this long
  std::chrono::milliseconds write_idle_timeout{30000};
  std::chrono::milliseconds phone_timeout{30000};  // a whole pull from the phone
  // A sync preparation that no transfer followed stops counting as running after this.
  std::chrono::milliseconds preparation_lifetime{std::chrono::minutes(10)};

  uint64_t json_limit = kJsonBodyLimit;
  uint64_t raw_limit = kRawBodyLimit;
  // The upload form, decoded; an import could not take more than this anyway.
  uint64_t upload_limit = 4ull << 30;

  unsigned io_threads = 2;
  unsigned handler_threads = 8;

  // Wrong pairing codes from one peer: each failure after the first few makes that peer
  // wait longer. They never void the code on the desktop's screen.
  unsigned pairing_failures_before_delay = 3;
  std::chrono::milliseconds pairing_failure_delay{500};
  SteadyClock pairing_clock = system_steady_clock();  // what those waits are measured by
  ThrottleBounds pairing_bounds;  // peers remembered, checks over one code's life

  size_t max_devices = 64;
  size_t max_field_bytes = 256;

  // Whether a peer is this machine; by default a loopback peer or one that connected from
  // the address it connected to. Tests may draw the line elsewhere on loopback.
  std::function<bool(const boost::asio::ip::address& peer, const boost::asio::ip::address& local)>
      own_machine;

  // The bounds on connections, shared with the WebSocket server; none: bounds of its own,
  // sized for this process.
  std::shared_ptr<peers::ConnectionLimiter> connections;

  // Where the reads of bodies are counted; none: not counted.
  std::shared_ptr<BodyReads> body_reads;
};

}  // namespace penlark::server
