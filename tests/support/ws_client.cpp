#include "support/ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/field.hpp>
#include <optional>

namespace penlark::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

template <class Start>
void WsTestClient::bounded(Start start) {
  std::optional<boost::system::error_code> result;
  start([&](boost::system::error_code ec, auto&&...) { result = ec; });
  io_.restart();
  io_.run_for(limit_);
  if (!result) {
    // Late: the socket goes, which ends the step with an error, then this one throws.
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
    io_.restart();
    io_.run_for(limit_);
    throw boost::system::system_error(asio::error::timed_out, "WebSocket test client");
  }
  if (*result) throw boost::system::system_error(*result, "WebSocket test client");
}

std::unique_ptr<WsTestClient> WsTestClient::connect(uint16_t port, const std::string& from,
                                                    const std::string& origin,
                                                    std::chrono::milliseconds limit) {
  auto c = std::make_unique<WsTestClient>(limit);
  auto& socket = c->ws_.next_layer();
  // Close-on-exec, as the descriptor tests expect of every socket the process holds.
  socket.assign(tcp::v4(), ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  c->bounded([&](auto handler) { socket.async_connect(server, handler); });
  c->ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
    if (!origin.empty()) req.set(beast::http::field::origin, origin);
  }));
  c->bounded([&](auto handler) { c->ws_.async_handshake("127.0.0.1", "/", handler); });
  return c;
}

std::string WsTestClient::read_text() {
  beast::flat_buffer buffer;
  bounded([&](auto handler) { ws_.async_read(buffer, handler); });
  if (!ws_.got_text())
    throw boost::system::system_error(asio::error::invalid_argument, "not a text message");
  return beast::buffers_to_string(buffer.data());
}

void WsTestClient::write_text(const std::string& text) {
  ws_.text(true);
  bounded([&](auto handler) { ws_.async_write(asio::buffer(text), handler); });
}

void WsTestClient::ping(const std::string& payload) {
  bounded([&](auto handler) { ws_.async_ping(websocket::ping_data(payload), handler); });
}

void WsTestClient::close() {
  bounded([&](auto handler) { ws_.async_close(websocket::close_code::normal, handler); });
}

bool WsTestClient::ended_by_server() {
  try {
    read_text();
    return false;
  } catch (const boost::system::system_error& e) {
    return e.code() != asio::error::timed_out;
  }
}

}  // namespace penlark::testing

namespace penlark::testing {

std::string ws_upgrade_status_line(uint16_t port, const std::string& from,
                                   const std::string& origin, std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in local{}, server{};
  local.sin_family = server.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  server.sin_port = htons(port);
  std::string reply;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
    std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      const auto until = std::chrono::steady_clock::now() + limit;
      while (reply.find("\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[512];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  auto end = reply.find("\r\n");
  return end == std::string::npos ? "" : reply.substr(0, end);
}

}  // namespace penlark::testing
