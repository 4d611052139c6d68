// A WebSocket client for tests. Every step (connect, handshake, read, write, close) has a
// deadline of a few seconds, so a server that accepts and then never answers fails the test
// in seconds, not at the suite's time-out. A failed or late step throws
// boost::system::system_error (a late one with the code timed_out).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace penlark::testing {

class WsTestClient {
 public:
  // Connects from `from` (a loopback address) to 127.0.0.1:port and upgrades, with an Origin
  // when one is given.
  static std::unique_ptr<WsTestClient> connect(
      uint16_t port, const std::string& from = "127.0.0.1", const std::string& origin = "",
      std::chrono::milliseconds limit = std::chrono::seconds(5));

  // The next message, which must be text (else it throws too).
  std::string read_text();
  void write_text(const std::string& text);
  void ping(const std::string& payload);
  void close();
  // Whether the server ended the connection: the next read fails within the deadline.
  bool ended_by_server();

  boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& stream() { return ws_; }

  explicit WsTestClient(std::chrono::milliseconds limit) : limit_(limit) {}

 private:
  // Starts `start(handler)` and runs it to its end or the deadline; throws on failure.
  template <class Start>
  void bounded(Start start);

  std::chrono::milliseconds limit_;
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
};

}  // namespace penlark::testing

namespace penlark::testing {

// The status line of the server's answer to a WebSocket upgrade request sent from `from`
// (with an Origin when one is given); empty when none came within `limit`. The connection
// is closed again.
std::string ws_upgrade_status_line(uint16_t port, const std::string& from,
                                   const std::string& origin = "",
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace penlark::testing
