/*
 * Runs a LAN server and a WebSocket server in one process over one connection limiter, and
 * supplies raw clients for pressing on its bounds. The LAN fixture comes up first, because the
 * WebSocket server takes its pairing manager and client registry from it; two threads then run the
 * WebSocket server's io_context. The free functions work without the rig: they connect from a
 * chosen loopback address, or look at a socket or the process's descriptors.
 */
#include "lan_routes/local_servers_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/ws_client.h"

namespace penlark::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool desktop_only(const asio::ip::address& peer, const asio::ip::address&) {
  return peer.to_string() == "127.0.0.1";
}

}  // namespace

// The limiter is declared before `lan`, so it is already set when the fixture's adjust callback
// copies it into the config.
LocalServersRig::LocalServersRig(std::shared_ptr<peers::ConnectionLimiter> limiter)
    : connections(std::move(limiter)), lan([this](lan_routes::ServerConfig& c) {
        c.connections = connections;
        // Idle connections stay for the whole test unless a bound refuses them.
        c.head_timeout = std::chrono::seconds(60);
      }) {
  WsServerOptions options;
  options.bind_host = "127.0.0.1";
  options.port = 0;
  options.peers.own_machine = desktop_only;
  options.peers.pairing = lan.pairing;
  options.connections = connections;
  options.handshake_timeout = std::chrono::seconds(60);
  auto started = WsServer::start(io, lan.ws, options);
  if (!started) throw std::runtime_error("the WebSocket server did not start: " + started.error());
  ws = *started;
  // Threads come last: a throw above skips the destructor, and destroying a joinable std::thread
  // would end the process.
  for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
}

LocalServersRig::~LocalServersRig() {
  ws->stop(std::chrono::milliseconds(2000));
  // Makes run() return in both threads; without it the joins could wait for ever on pending work.
  io.stop();
  for (auto& t : threads) t.join();
}

int ws_handshake_status(uint16_t port, const std::string& from, const std::string& origin) {
  std::string line = ws_upgrade_status_line(port, from, origin);
  // The prefix takes nine characters and the code the next three, so 12 is the shortest usable
  // line: "HTTP/1.1 403" gives 403.
  if (line.rfind("HTTP/1.1 ", 0) != 0 || line.size() < 12) return 0;
  return std::stoi(line.substr(9, 3));
}

int idle_connection(const std::string& from, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // Binding before connecting fixes the source address the server sees; the local port stays 0, so
  // the system picks one. On success the caller owns the descriptor and must close it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool closed_by_server(int fd) {
  char byte;
  // Peeking consumes nothing and never blocks: 0 is an orderly close, EAGAIN an open but quiet
  // connection, and another error, such as a reset, counts as closed. Unread data reads as still
  // open.
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

size_t open_descriptors_now() {
  size_t n = 0;
  // The iterator's own descriptor on the directory is open during the count and is included in it,
  // so compare two counts rather than trusting one as absolute.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

}  // namespace penlark::testing
