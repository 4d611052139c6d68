// One connection: a fresh parser per request, the head checks, the route, the reply.
#include "server/lan_server_impl.h"

namespace penlark::server {

// `slot` is this connection's place within the bounds, held until the connection ends.
asio::awaitable<void> LanServer::Impl::session(tcp::socket socket, ConnectionSlot slot) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    // The body reader counts decoded bytes itself. (A disengaged limit would refuse every
    // body here: this Beast compares the length with the empty optional.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(config.head_timeout);
    error_code ec;
    co_await http::async_read_header(stream, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
          ec != asio::error::operation_aborted && ec != asio::error::connection_reset &&
          ec != asio::error::eof && parser.got_some()) {
        bool written = false;
        co_await write_reply(stream, text_reply(http::status::bad_request, "Bad Request"), 11,
                             false, written);
        co_await linger_close(stream);
      }
      break;
    }
    bool keep = false;
    try {
      keep = co_await serve_one(stream, buffer, parser);
    } catch (const std::exception&) {
      keep = false;
    }
    if (!keep) break;
    // A kept connection waits for its next head without the body's large buffer.
    buffer.shrink_to_fit();
  }
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.close();
}

asio::awaitable<void> LanServer::Impl::linger_close(beast::tcp_stream& stream) {
  // Closing with unread bytes would reset the connection and could take the reply with it:
  // stop sending, then read and drop what the client still sends, for a short while.
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::vector<char> scratch(kFirstChunk);
  uint64_t total = 0;
  auto until = std::chrono::steady_clock::now() + kLingerTime;
  while (total < kLingerBytes && std::chrono::steady_clock::now() < until) {
    stream.expires_at(until);
    size_t n = co_await stream.async_read_some(asio::buffer(scratch),
                                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    total += n;
    if (scratch.size() < kChunk) scratch.resize(kChunk);
  }
}

asio::awaitable<bool> LanServer::Impl::serve_one(beast::tcp_stream& stream,
                                                 beast::flat_buffer& buffer,
                                                 http::request_parser<http::buffer_body>& parser) {
  auto& head = parser.get();
  Request request;
  request.method = head.method();
  std::string_view target(head.target().data(), head.target().size());
  request.path = std::string(target.substr(0, target.find('?')));
  request.headers = static_cast<const http::fields&>(head);
  error_code ec;
  auto peer = stream.socket().remote_endpoint(ec);
  auto local = stream.socket().local_endpoint(ec);
  if (!ec) {
    auto peer_address = plain_address(peer.address());
    request.peer_ip = peer_address.to_string();
    request.from_own_machine = peers.is_own_machine(peer_address, local.address());
  }
  const unsigned version = head.version();
  bool keep_alive = head.keep_alive();

  std::optional<Reply> reply;
  Access access = Access::kOpen;
  RouteMatch match;
  if (!host_allowed(request.header("Host"), local.address())) {
    reply = text_reply(http::status::forbidden, "主机名不被允许");
  } else {
    match = match_route(routes, request.path);
    if (!match.route) {
      reply = empty_reply(http::status::not_found);
    } else {
      access = match.route->access;
      request.device_id = match.device_id;
      if (origins.refuses(access, request)) {
        reply = text_reply(http::status::forbidden, "来源不被允许");
      } else if (request.method != match.route->method) {
        if (is_preflight(request)) {
          reply = preflight_reply(request);
        } else {
          reply = empty_reply(http::status::method_not_allowed);
          reply->headers.emplace_back("Allow", std::string(http::to_string(match.route->method)));
        }
      } else if (match.route->before_body) {
        reply = match.route->before_body(request);
      }
    }
  }

  if (!reply) {
    auto body = co_await read_body(stream, buffer, parser, *match.route, request);
    reply = std::move(body.refusal);
  }
  if (!reply) {
    const Route* route = match.route;
    reply = co_await asio::co_spawn(
        pool,
        [route, &request]() -> asio::awaitable<Reply> {
          try {
            co_return route->handle(request);
          } catch (const std::exception&) {
            co_return text_reply(http::status::internal_server_error, "服务器内部错误");
          }
        },
        asio::use_awaitable);
  }
  request.body_file.remove();

  if (origins.grants(access, request) && !is_preflight(request)) add_cors_headers(*reply, request);
  const bool body_done = parser.is_done();
  keep_alive = keep_alive && body_done && !stopped;
  bool written = false;
  co_await write_reply(stream, std::move(*reply), version, keep_alive, written);
  if (!written) co_return false;
  if (!body_done) {
    co_await linger_close(stream);
    co_return false;
  }
  co_return keep_alive;
}

}  // namespace penlark::server
