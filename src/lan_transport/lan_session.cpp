#include "lan_transport/lan_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <optional>
#include <vector>

#include "lan_transport/lan_body_reader.h"
#include "lan_transport/lan_reply_writer.h"
#include "lan_transport/lan_shared.h"

namespace penlark::lan_transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr uint64_t kLingerBytes = 64ull << 20;
constexpr auto kLingerTime = std::chrono::seconds(2);

// The connection's stream and buffer, and the parser of the request being read.
class LanSession {
 public:
  LanSession(LanShared& shared, tcp::socket socket, peers::ConnectionSlot slot)
      : shared_(shared), stream_(std::move(socket)), slot_(std::move(slot)) {}

  asio::awaitable<void> run();

 private:
  // Serves the request whose head was read; true: the connection may carry another.
  asio::awaitable<bool> serve_one();
  // The head's checks: Host, route, origin, method, the route's own; a reply refuses.
  std::optional<Reply> check_head(Request& request, RouteMatch& match,
                                  const asio::ip::address& local) const;
  asio::awaitable<Reply> run_handler(const Route& route, Request& request);
  asio::awaitable<bool> write(Reply reply, unsigned version, bool keep_alive) {
    return write_reply(stream_, std::move(reply),
                       ReplyFrame{version, keep_alive, shared_.config.write_idle_timeout});
  }
  asio::awaitable<void> linger_close();
  // Whether the caller is a known phone: by an address with a live session (this one may
  // have paired just now), or by what its request showed.
  bool shows_known_phone(const Request& request, const asio::ip::address& peer,
                         const asio::ip::address& local) const;
  LanReading reading() { return LanReading{stream_, buffer_, *parser_}; }
  // A caller not known by its head has its whole body within the strangers' time.
  BodyLimits body_limits(bool known) const {
    const auto& c = shared_.config;
    BodyLimits limits{c.json_limit, c.raw_limit,          c.upload_limit,    c.body_idle_timeout,
                      std::nullopt, c.write_idle_timeout, c.body_reads.get()};
    if (!known) limits.deadline = std::chrono::steady_clock::now() + c.stranger_body_timeout;
    return limits;
  }

  LanShared& shared_;
  LanStream stream_;
  beast::flat_buffer buffer_;
  std::optional<LanParser> parser_;  // fresh for each request
  peers::ConnectionSlot slot_;
};

asio::awaitable<void> LanSession::run() {
  for (;;) {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The body reader counts decoded bytes itself. (A disengaged limit would refuse every
    // body here: this Beast compares the length with the empty optional.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(shared_.config.head_timeout);
    error_code ec;
    co_await http::async_read_header(stream_, buffer_, *parser_,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
          ec != asio::error::operation_aborted && ec != asio::error::connection_reset &&
          ec != asio::error::eof && parser_->got_some()) {
        co_await write(text_reply(http::status::bad_request, "Bad Request"), 11, false);
        co_await linger_close();
      }
      break;
    }
    bool keep = false;
    try {
      keep = co_await serve_one();
    } catch (const std::exception&) {
      keep = false;
    }
    if (!keep) break;
    // A kept connection waits for its next head without the body's large buffer.
    buffer_.shrink_to_fit();
  }
  // Given back first: the limiter may end a replaced connection through its descriptor.
  slot_.release();
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

asio::awaitable<void> LanSession::linger_close() {
  // Closing with unread bytes would reset the connection and could take the reply with it:
  // stop sending, then read and drop what the client still sends, for a short while.
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::vector<char> scratch(kFirstChunk);
  uint64_t total = 0;
  auto until = std::chrono::steady_clock::now() + kLingerTime;
  while (total < kLingerBytes && std::chrono::steady_clock::now() < until) {
    stream_.expires_at(until);
    size_t n = co_await stream_.async_read_some(asio::buffer(scratch),
                                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    total += n;
    if (scratch.size() < kChunk) scratch.resize(kChunk);
  }
}

std::optional<Reply> LanSession::check_head(Request& request, RouteMatch& match,
                                            const asio::ip::address& local) const {
  if (!host_allowed(request.header("Host"), local))
    return text_reply(http::status::forbidden, "主机名不被允许");
  match = match_route(shared_.routes, request.path);
  if (!match.route) return empty_reply(http::status::not_found);
  request.device_id = match.device_id;
  if (shared_.origins.refuses(match.route->origins, request))
    return text_reply(http::status::forbidden, "来源不被允许");
  if (request.method != match.route->method) {
    if (is_preflight(request)) return preflight_reply(request);
    auto refused = empty_reply(http::status::method_not_allowed);
    refused.headers.emplace_back("Allow", std::string(http::to_string(match.route->method)));
    return refused;
  }
  if (match.route->before_body) return match.route->before_body(request);
  return std::nullopt;
}

bool LanSession::shows_known_phone(const Request& request, const asio::ip::address& peer,
                                   const asio::ip::address& local) const {
  if (shared_.peers.is_known(peer, local)) return true;
  const auto& shows = shared_.config.shows_known_phone;
  return shows && shows(request);
}

asio::awaitable<Reply> LanSession::run_handler(const Route& route, Request& request) {
  const Route* handled = &route;
  co_return co_await asio::co_spawn(
      shared_.handlers,
      [handled, &request]() -> asio::awaitable<Reply> {
        try {
          co_return handled->handle(request);
        } catch (const std::exception&) {
          co_return text_reply(http::status::internal_server_error, "服务器内部错误");
        }
      },
      asio::use_awaitable);
}

asio::awaitable<bool> LanSession::serve_one() {
  auto& head = parser_->get();
  Request request;
  request.method = head.method();
  std::string_view target(head.target().data(), head.target().size());
  request.path = std::string(target.substr(0, target.find('?')));
  request.headers = static_cast<const http::fields&>(head);
  error_code ec;
  auto peer = stream_.socket().remote_endpoint(ec);
  auto local = stream_.socket().local_endpoint(ec);
  const bool addressed = !ec;
  const auto peer_address = peers::plain_address(peer.address());
  if (addressed) {
    request.peer_ip = peer_address.to_string();
    request.from_own_machine = shared_.peers.is_own_machine(peer_address, local.address());
  }
  const unsigned version = head.version();
  bool keep_alive = head.keep_alive();

  RouteMatch match;
  std::optional<Reply> reply = check_head(request, match, local.address());
  const Origins answered = match.route ? match.route->origins : Origins::kTrustedPages;
  // A caller known by its head (this machine, a phone's address or live token) is not
  // replaced by a newcomer from here to the reply's last byte, its body however slowly it
  // comes; a stranger only once its body is in, and its body has a deadline of its own: a
  // stranger trickling a body holds no place a newcomer needs, and not for long.
  const bool known_by_head =
      request.from_own_machine ||
      (addressed && shows_known_phone(request, peer_address, local.address()));
  if (known_by_head) slot_.serving(true);
  if (!reply)
    reply = co_await read_body(reading(), body_limits(known_by_head), *match.route, request);
  slot_.serving(true);
  if (!reply) reply = co_await run_handler(*match.route, request);
  request.body_file.remove();
  // What the head took (a transfer's slot) is not kept while a slow reader takes the reply.
  request.held.reset();
  // Judged again by what this request showed, once its handler has run (a phone that has
  // just paired is known from here on; one that disconnected is a stranger again).
  if (addressed) slot_.known(shows_known_phone(request, peer_address, local.address()));

  if (shared_.origins.grants(answered, request) && !is_preflight(request))
    add_cors_headers(*reply, request);
  const bool body_done = parser_->is_done();
  keep_alive = keep_alive && body_done && !shared_.stopped;
  const bool written = co_await write(std::move(*reply), version, keep_alive);
  slot_.serving(false);
  if (!written) co_return false;
  if (!body_done) {
    co_await linger_close();
    co_return false;
  }
  co_return keep_alive;
}
}  // namespace

asio::awaitable<void> serve_connection(LanShared& shared, tcp::socket socket,
                                       peers::ConnectionSlot slot) {
  LanSession session(shared, std::move(socket), std::move(slot));
  co_await session.run();
}

}  // namespace penlark::lan_transport
