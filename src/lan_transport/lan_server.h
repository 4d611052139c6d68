// The LAN sync server: plain HTTP/1.1 over Boost.Beast on a few threads of its own, with a
// separate pool for handlers (which may block on disk or on the phone).
//
// Each connection is one coroutine: it reads a head (time-out: head_timeout, also between
// keep-alive requests), checks Host, route, method and origin, reads the body the route
// wants (decoded and limited; no byte for body_idle_timeout ends it, and a caller not known
// by its head has stranger_body_timeout for the whole body), runs the handler on
// the pool and writes the reply (no progress for write_idle_timeout ends it). A connection
// over the bounds it shares with the WebSocket server (peers/connection_limit.h) is closed as soon
// as it is accepted; an idle one holds no body buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.h"
#include "lan_transport/config.h"
#include "lan_transport/route.h"

namespace penlark::lan_transport {

class LanServer {
 public:
  // Binds host:port (port 0: any free port) and starts serving the routes. Error: the
  // bind's or listen's description.
  static Expected<std::unique_ptr<LanServer>, std::string> start(const TransportConfig& config,
                                                                 std::vector<Route> routes);
  ~LanServer();  // stop()
  LanServer(const LanServer&) = delete;
  LanServer& operator=(const LanServer&) = delete;

  uint16_t port() const;
  // Stops accepting, drops open connections and waits for running handlers. Idempotent.
  void stop();

  struct Impl;

 private:
  explicit LanServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace penlark::lan_transport
