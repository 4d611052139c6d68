// The LAN server's life: its shared state, the listener and the threads that run them.
#include "lan_transport/lan_server.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "lan_transport/lan_listener.h"
#include "lan_transport/lan_shared.h"
#include "peers/connection_limit.h"

namespace penlark::lan_transport {

namespace asio = boost::asio;

LanShared::LanShared(const TransportConfig& c, std::vector<Route> r)
    : config(c),
      routes(std::move(r)),
      origins(c.allowed_origins),
      peers{c.own_machine, c.paired_phones},
      handlers(std::max(1u, c.handler_threads)) {}

struct LanServer::Impl {
  Impl(const TransportConfig& c, std::vector<Route> r)
      : io(static_cast<int>(std::max(1u, c.io_threads))),
        shared(c, std::move(r)),
        listener(io, shared,
                 c.connections
                     ? c.connections
                     : peers::ConnectionLimiter::create(peers::limits_for_this_process())) {}

  // Members are built in this order: the listener's constructor takes both io and shared, so they
  // must stay above it.
  asio::io_context io;
  LanShared shared;
  LanListener listener;
  std::vector<std::thread> threads;
};

LanServer::LanServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LanServer::~LanServer() { stop(); }

uint16_t LanServer::port() const { return impl_->listener.port(); }

Expected<std::unique_ptr<LanServer>, std::string> LanServer::start(const TransportConfig& config,
                                                                   std::vector<Route> routes) {
  auto impl = std::make_unique<Impl>(config, std::move(routes));
  boost::system::error_code ec;
  auto address = asio::ip::make_address(config.host, ec);
  if (ec) return fail("invalid bind address: " + config.host);
  if (auto failed = impl->listener.listen(asio::ip::tcp::endpoint(address, config.port)))
    return fail(failed.message());
  // The Impl stays at the same heap address when its unique_ptr moves into the LanServer, so the
  // threads and the accept loop can keep this pointer.
  Impl* raw = impl.get();
  // Spawned before the threads start, because run() returns at once when the io_context has no
  // work.
  asio::co_spawn(raw->io, raw->listener.accept_loop(), asio::detached);
  for (unsigned i = 0; i < std::max(1u, config.io_threads); ++i) {
    raw->threads.emplace_back([raw] { raw->io.run(); });
  }
  return std::unique_ptr<LanServer>(new LanServer(std::move(impl)));
}

void LanServer::stop() {
  // The exchange lets one caller through; a later one returns at once, even if the first is still
  // joining.
  if (!impl_ || impl_->shared.stopped.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_.get()] { impl->listener.close(); });
  impl_->io.stop();
  for (auto& t : impl_->threads) {
    // A thread cannot join itself, so stop() must not be called from one of these threads.
    if (t.joinable()) t.join();
  }
  // Comes after the io threads have ended, so no session running on them can hand the pool more
  // work.
  impl_->shared.handlers.join();
}

}  // namespace penlark::lan_transport
