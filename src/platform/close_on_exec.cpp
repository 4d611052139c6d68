/*
 * Creates listening, accepted and libcurl sockets with SOCK_CLOEXEC in the system call that makes
 * them, and hands Asio or libcurl the finished descriptor.
 */
#include "platform/close_on_exec.h"

#include <netinet/in.h>

#include <cerrno>

namespace penlark::platform {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

error_code last_error() { return error_code(errno, asio::error::get_system_category()); }

curl_socket_t open_curl_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

void open_close_on_exec(tcp::acceptor& acceptor, const tcp& protocol, error_code& ec) {
  // Non-blocking matters to accept_close_on_exec: if a waiting connection vanishes after the
  // wake-up, accept4 returns EAGAIN instead of stalling the thread.
  int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    protocol.protocol());
  if (fd < 0) {
    ec = last_error();
    return;
  }
  // On success the acceptor owns fd; on failure it is still ours to close.
  acceptor.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

void curl_sockets_close_on_exec(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_curl_socket);
}

namespace detail {

int accept_close_on_exec(int listener, tcp& protocol, error_code& ec) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      // A dual-stack IPv6 listener reports AF_INET6 even for IPv4 clients, so the family given
      // here matches the socket.
      protocol = peer.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
      ec = {};
      return fd;
    }
    if (errno == EINTR) continue;
    // A connection reset before we took it is no failure of the listener.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
      ec = asio::error::would_block;
    else
      ec = last_error();
    return -1;
  }
}

}  // namespace detail

}  // namespace penlark::platform
