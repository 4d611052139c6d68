// The LAN server's listener (private to lan_transport/): owns the listening socket and the bounds
// on connections, admits or closes what it accepts, and starts a session for each it admits.
#pragma once

// Before Asio's awaitable.hpp, which in Boost 1.74 uses std::exchange without it (kept
// first by hand: the include sorter would move it below).
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>

namespace penlark::peers {
class ConnectionLimiter;
}  // namespace penlark::peers

namespace penlark::lan_transport {

struct LanShared;

class LanListener {
 public:
  LanListener(boost::asio::io_context& io, LanShared& shared,
              std::shared_ptr<peers::ConnectionLimiter> connections);

  // Binds and listens (close-on-exec). Error: the bind's or listen's.
  boost::system::error_code listen(const boost::asio::ip::tcp::endpoint& endpoint);
  uint16_t port() const { return port_; }
  // Runs until the listening socket closes.
  boost::asio::awaitable<void> accept_loop();
  // On the listener's own thread (the socket is not thread-safe).
  void close();

 private:
  boost::asio::ip::tcp::acceptor acceptor_;
  LanShared& shared_;
  std::shared_ptr<peers::ConnectionLimiter> connections_;
  uint16_t port_ = 0;
};

}  // namespace penlark::lan_transport
