// The WebSocket notification server: pushes each broadcast to every connected client as one
// text frame, answers the text "ping" with "pong" (control pings are answered by the
// stream), and serves only clients without an Origin, the app's own page and the origins
// of the setting. It listens on every interface but serves only this machine and known
// phones (a live pairing session opened from the connection's own address); anyone else
// is refused with 403 before the upgrade, as the sign-in it broadcasts is private. A phone
// whose session has ended hears no further broadcast: its connection is closed instead. Each
// client's queue is bounded; a client that lets it fill is dropped. Connections count
// within bounds shared with the LAN server.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.h"
#include "peers/connection_limit.h"
#include "peers/known_peers.h"
#include "websocket/clients.h"

namespace penlark {

// The app's own page origin.
inline constexpr const char* kAppOrigin = "penlark://localhost";
inline constexpr uint16_t kWsPort = 9528;

struct WsServerOptions {
  std::string bind_host = "0.0.0.0";
  uint16_t port = kWsPort;
  // Origins served besides kAppOrigin (the interface's development server, the end-to-end
  // server). The setting PENLARK_WS_ALLOWED_ORIGINS, comma-separated, fills it at start-up.
  std::vector<std::string> allowed_origins;
  std::size_t max_queued_messages = 256;
  // For the upgrade request to arrive.
  std::chrono::milliseconds handshake_timeout{15000};
  // Who is served; without managers only this machine.
  peers::PeerRules peers;
  // The bounds shared with the LAN server; none: bounds of its own, sized for this process.
  std::shared_ptr<peers::ConnectionLimiter> connections;
};

// The origins of PENLARK_WS_ALLOWED_ORIGINS.
std::vector<std::string> configured_ws_origins();
// No Origin header, the app's own, or one of `allowed`.
bool ws_origin_allowed(const std::string* origin, const std::vector<std::string>& allowed);

class WsServer {
 public:
  // Binds and starts accepting on the context; the error is the system's text.
  static Expected<std::shared_ptr<WsServer>, std::string> start(boost::asio::io_context& io,
                                                                std::shared_ptr<WsClients> clients,
                                                                WsServerOptions options);
  virtual ~WsServer() = default;
  virtual uint16_t port() const = 0;
  // Stops accepting, drops every client and waits up to `wait` for every connection to end;
  // false when some did not end in time. Safe to call more than once, from any thread but
  // the context's own.
  virtual bool stop(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) = 0;
};

}  // namespace penlark
