/*
 * Accepts LAN connections and hands each admitted one to a session of its own. listen() has to
 * succeed before accept_loop() starts. The loop asks the limiter for a slot, then either closes
 * the socket or moves it, together with its slot, into a detached serve_connection() coroutine, so
 * accepting goes on while sessions run. close() ends the loop by making its pending accept fail.
 */
#include "lan_transport/lan_listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "lan_transport/lan_session.h"
#include "lan_transport/lan_shared.h"
#include "peers/connection_limit.h"
#include "platform/close_on_exec.h"

namespace penlark::lan_transport {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A place within the bounds for an accepted socket, or none: close it.
std::optional<peers::ConnectionSlot> admit(peers::ConnectionLimiter& connections,
                                           const peers::PeerRules& peers, tcp::socket& socket) {
  error_code ec;
  auto peer = socket.remote_endpoint(ec);
  // A peer that has already gone has no remote endpoint, so it gets no slot.
  if (ec) return std::nullopt;
  auto local = socket.local_endpoint(ec);
  if (ec) return std::nullopt;
  auto address = peers::plain_address(peer.address());
  return connections.admit(
      address.to_string(), peers.is_own_machine(address, local.address()),
      [&] { return peers.is_known(address, local.address()); }, socket.native_handle());
}

}  // namespace

LanListener::LanListener(asio::io_context& io, LanShared& shared,
                         std::shared_ptr<peers::ConnectionLimiter> connections)
    : acceptor_(io), shared_(shared), connections_(std::move(connections)) {}

error_code LanListener::listen(const tcp::endpoint& endpoint) {
  error_code ec;
  platform::open_close_on_exec(acceptor_, endpoint.protocol(), ec);
  // Has to come before bind(): it lets a restarted server take the port while old connections
  // linger in TIME_WAIT.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(peers::kListenBacklog, ec);
  // Read back from the socket, because port 0 in `endpoint` lets the system choose one.
  if (!ec) port_ = acceptor_.local_endpoint(ec).port();
  return ec;
}

asio::awaitable<void> LanListener::accept_loop() {
  for (;;) {
    error_code ec;
    // Several threads may run the io_context; a strand per socket keeps one connection's handlers
    // from running at the same time.
    tcp::socket socket(asio::make_strand(acceptor_.get_executor()));
    co_await platform::async_accept_close_on_exec(acceptor_, socket,
                                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Checked before the pause, so an accept that failed because of shutdown ends the loop
      // instead of being retried.
      if (shared_.stopped || !acceptor_.is_open()) co_return;
      // Out of descriptors and the like: wait a moment instead of spinning.
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    // Over a bound: closed at once, before it holds a descriptor or any memory.
    auto slot = admit(*connections_, shared_.peers, socket);
    if (!slot) {
      socket.close(ec);
      continue;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_connection(shared_, std::move(socket), std::move(*slot)),
                   asio::detached);
  }
}

void LanListener::close() {
  error_code ec;
  acceptor_.close(ec);
}

}  // namespace penlark::lan_transport
