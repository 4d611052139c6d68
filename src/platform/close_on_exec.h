// Every descriptor the program opens is close-on-exec from the moment it exists, so no child
// (the web view's WebKitWebProcess and WebKitNetworkProcess, the probe's curl) ever holds one
// of our sockets or files. A child that held the listening socket would keep 9527 bound after
// we are gone, and the next start could not listen.
//
// Boost.Asio 1.74 opens with socket() and accepts with accept(), neither close-on-exec, and
// libcurl 7.88 opens its connection sockets the same way; these are the ways around both.
// Marking a descriptor afterwards would leave a window in which another thread's spawn
// inherits it, so each one is created with the flag. (SQLite's files and gRPC's sockets are
// close-on-exec already; libcurl 7.88's own wake-up socket pair, one per handle while a
// transfer runs, is out of any option's reach.)
#pragma once

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <type_traits>
#include <utility>

namespace penlark::platform {

// In place of acceptor.open(protocol, ec): a close-on-exec, non-blocking socket.
void open_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor,
                        const boost::asio::ip::tcp& protocol, boost::system::error_code& ec);

// Has libcurl open the sockets of `curl`'s transfers close-on-exec.
void curl_sockets_close_on_exec(CURL* curl);

namespace detail {

// One accept4(SOCK_CLOEXEC) on a non-blocking listener: the new descriptor, or -1 with `ec`
// set (would_block when nothing is waiting, or when the peer gave up before we took it).
int accept_close_on_exec(int listener, boost::asio::ip::tcp& protocol,
                         boost::system::error_code& ec);

// Waits until the listener is readable, then accepts; a wake-up that finds nothing waits again.
// The first step is always a wait, so the handler never runs inside the initiating call.
template <typename Peer>
struct AcceptOp {
  boost::asio::ip::tcp::acceptor& acceptor;
  Peer peer;  // tcp::socket& to fill, or the tcp::socket handed to the handler
  bool waited = false;

  template <typename Self>
  void operator()(Self& self, boost::system::error_code ec = {}) {
    if (!ec && waited) {
      auto protocol = boost::asio::ip::tcp::v4();
      int fd = accept_close_on_exec(acceptor.native_handle(), protocol, ec);
      if (fd >= 0) {
        peer.assign(protocol, fd, ec);
        if (ec) ::close(fd);
        return finish(self, ec);
      }
      if (ec == boost::asio::error::would_block) ec = {};
    }
    if (ec) return finish(self, ec);
    waited = true;
    acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read, std::move(self));
  }

  template <typename Self>
  void finish(Self& self, const boost::system::error_code& ec) {
    if constexpr (std::is_reference_v<Peer>)
      self.complete(ec);
    else
      self.complete(ec, std::move(peer));
  }
};

}  // namespace detail

// In place of acceptor.async_accept(peer, token): completes with (error_code).
template <typename Token>
auto async_accept_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor,
                                boost::asio::ip::tcp::socket& peer, Token&& token) {
  return boost::asio::async_compose<Token, void(boost::system::error_code)>(
      detail::AcceptOp<boost::asio::ip::tcp::socket&>{acceptor, peer}, token, acceptor);
}

// In place of acceptor.async_accept(executor, token): completes with (error_code, tcp::socket),
// the socket on `executor`.
template <typename Executor, typename Token>
auto async_accept_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor, const Executor& executor,
                                Token&& token) {
  return boost::asio::async_compose<Token,
                                    void(boost::system::error_code, boost::asio::ip::tcp::socket)>(
      detail::AcceptOp<boost::asio::ip::tcp::socket>{acceptor,
                                                     boost::asio::ip::tcp::socket(executor)},
      token, acceptor);
}

}  // namespace penlark::platform
