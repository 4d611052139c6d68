// Accepting connections, and starting and stopping the server.
#include "server/lan_server_impl.h"

namespace penlark::server {

asio::awaitable<void> LanServer::Impl::accept_loop() {
  for (;;) {
    error_code ec;
    tcp::socket socket(asio::make_strand(io));
    co_await platform::async_accept_close_on_exec(acceptor, socket,
                                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (stopped || !acceptor.is_open()) co_return;
      // Out of descriptors and the like: wait a moment instead of spinning.
      asio::steady_timer pause(io, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    // Over a bound: closed at once, before it holds a descriptor or any memory.
    auto slot = admit(socket);
    if (!slot) {
      socket.close(ec);
      continue;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, session(std::move(socket), std::move(*slot)), asio::detached);
  }
}

LanServer::LanServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LanServer::~LanServer() { stop(); }

uint16_t LanServer::port() const { return impl_->port; }

Expected<std::unique_ptr<LanServer>, std::string> LanServer::start(const ServerConfig& config,
                                                                   std::vector<Route> routes) {
  auto impl = std::make_unique<Impl>(config, std::move(routes));
  error_code ec;
  auto address = asio::ip::make_address(config.host, ec);
  if (ec) return fail("invalid bind address: " + config.host);
  tcp::endpoint endpoint(address, config.port);
  platform::open_close_on_exec(impl->acceptor, endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(128, ec);
  if (ec) return fail(ec.message());
  impl->port = impl->acceptor.local_endpoint(ec).port();
  Impl* raw = impl.get();
  asio::co_spawn(raw->io, raw->accept_loop(), asio::detached);
  for (unsigned i = 0; i < std::max(1u, config.io_threads); ++i) {
    raw->threads.emplace_back([raw] { raw->io.run(); });
  }
  return std::unique_ptr<LanServer>(new LanServer(std::move(impl)));
}

void LanServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_.get()] {
    error_code ec;
    impl->acceptor.close(ec);
  });
  impl_->io.stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->pool.join();
}

}  // namespace penlark::server
