// Both local servers as the program runs them: the LAN server (LanFixture) and the WebSocket
// server over one set of connection bounds, with the fixture's managers telling who is
// known. The desktop is 127.0.0.1; every other loopback address plays another host.
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lan_routes/lan_fixture.h"
#include "peers/connection_limit.h"
#include "websocket/server.h"

namespace penlark::testing {

struct LocalServersRig {
  explicit LocalServersRig(std::shared_ptr<peers::ConnectionLimiter> limiter);
  ~LocalServersRig();

  std::shared_ptr<peers::ConnectionLimiter> connections;
  LanFixture lan;
  boost::asio::io_context io;
  std::shared_ptr<WsServer> ws;
  std::vector<std::thread> threads;
};

// The WebSocket handshake from `from` (a loopback address); the reply's status, 0 for none.
// A served one is closed again.
int ws_handshake_status(uint16_t port, const std::string& from, const std::string& origin = "");

// A TCP connection from `from` to the port that sends nothing; its descriptor, or -1.
int idle_connection(const std::string& from, uint16_t port);
// The server closed this connection (it reads as ended now).
bool closed_by_server(int fd);

// The descriptors this process holds open.
size_t open_descriptors_now();

}  // namespace penlark::testing
