#include "server/lan_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "platform/close_on_exec.h"
#include "server/body_decoder.h"
#include "server/connection_limit.h"
#include "server/known_peers.h"
#include "server/multipart.h"

namespace penlark::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr size_t kChunk = 64 * 1024;
// What a connection reads with until bytes come: an idle one then costs a few KiB, not two
// 64 KiB buffers.
constexpr size_t kFirstChunk = 1024;
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr uint64_t kLingerBytes = 64ull << 20;
constexpr auto kLingerTime = std::chrono::seconds(2);

constexpr const char* kReadPayloadPrefix = "Error that occur during reading payload: ";
constexpr const char* kRawTooLarge = "A payload reached size limit.";

// Texts of the upload form (the one multipart route).
constexpr const char* kFormUnreadable = "读取 multipart 数据失败";
constexpr const char* kFileCreateFailed = "创建临时文件失败";
constexpr const char* kChunkReadFailed = "读取文件块失败";
constexpr const char* kFileWriteFailed = "写入文件失败";

bool json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view v = *value;
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  size_t slash = v.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view subtype = v.substr(slash + 1);
  return boost::algorithm::iequals(subtype, "json") ||
         boost::algorithm::iends_with(subtype, "+json");
}

// A body file written through a descriptor; closed when destroyed. `error()` is the
// operating system's description of the last failure.
class FileSink {
 public:
  explicit FileSink(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)), errno_(fd_ < 0 ? errno : 0) {}
  ~FileSink() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool close() {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0 || ::close(fd) == 0) return true;
    errno_ = errno;
    return false;
  }
  std::string error() const { return std::strerror(errno_); }

 private:
  int fd_;
  int errno_;
};

void remove_quietly(const std::filesystem::path& p) {
  if (p.empty()) return;
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

}  // namespace

struct LanServer::Impl {
  ServerConfig config;
  std::vector<Route> routes;
  OriginPolicy origins;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::thread_pool pool;
  std::vector<std::thread> threads;
  uint16_t port = 0;
  std::atomic<bool> stopped{false};
  PeerRules peers;
  std::shared_ptr<ConnectionLimiter> connections;

  Impl(const ServerConfig& c, std::vector<Route> r)
      : config(c),
        routes(std::move(r)),
        origins(c.allowed_origins),
        io(static_cast<int>(std::max(1u, c.io_threads))),
        pool(std::max(1u, c.handler_threads)),
        peers{c.own_machine, c.pairing_manager, c.device_manager},
        connections(c.connections ? c.connections
                                  : ConnectionLimiter::create(limits_for_this_process())) {}

  std::optional<ConnectionSlot> admit(const tcp::socket& socket) {
    error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;
    auto local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    auto address = plain_address(peer.address());
    return connections->admit(address.to_string(), peers.is_own_machine(address, local.address()),
                              [&] { return peers.is_known(address, local.address()); });
  }

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> session(tcp::socket socket, ConnectionSlot slot);
  asio::awaitable<bool> serve_one(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                  http::request_parser<http::buffer_body>& parser);

  // What reading a body gave: a reply that refuses the request, or nothing (go on).
  struct BodyResult {
    std::optional<Reply> refusal;
  };
  asio::awaitable<BodyResult> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                        http::request_parser<http::buffer_body>& parser,
                                        const Route& route, Request& request);
  asio::awaitable<void> write_reply(beast::tcp_stream& stream, Reply reply, unsigned version,
                                    bool keep_alive, bool& written);
  asio::awaitable<void> linger_close(beast::tcp_stream& stream);
};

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
  remove_quietly(request.body_file);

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

asio::awaitable<LanServer::Impl::BodyResult> LanServer::Impl::read_body(
    beast::tcp_stream& stream, beast::flat_buffer& buffer,
    http::request_parser<http::buffer_body>& parser, const Route& route, Request& request) {
  const bool json = route.body == BodyKind::kJson;
  const bool to_file = route.body == BodyKind::kRaw || route.body == BodyKind::kMultipart;
  const uint64_t limit = json                                 ? config.json_limit
                         : route.body == BodyKind::kRaw       ? config.raw_limit
                         : route.body == BodyKind::kMultipart ? config.upload_limit
                                                              : config.json_limit;
  auto too_large = [&](bool declared, uint64_t length) {
    if (!json) return text_reply(http::status::payload_too_large, kRawTooLarge);
    if (declared) {
      return text_reply(http::status::payload_too_large,
                        fmt::format("JSON payload ({} bytes) is larger than allowed (limit: {} "
                                    "bytes).",
                                    length, limit));
    }
    return text_reply(http::status::payload_too_large,
                      fmt::format("JSON payload has exceeded limit ({} bytes).", limit));
  };

  if (json && !json_content_type(request.header("Content-Type")))
    co_return BodyResult{text_reply(http::status::bad_request, "Content type error")};
  if (auto declared = parser.content_length(); declared && *declared > limit)
    co_return BodyResult{too_large(true, *declared)};
  // A body nobody reads is not decoded either.
  auto decoder = make_body_decoder(
      route.body == BodyKind::kNone ? "" : request.header("Content-Encoding").value_or(""));
  if (!decoder)
    co_return BodyResult{text_reply(http::status::unsupported_media_type, decoder.error())};

  // Where the decoded bytes go.
  uint64_t count = 0;       // decoded body bytes, against the limit
  uint64_t part_bytes = 0;  // of the current named part of a form
  bool over = false;
  std::optional<Reply> failure;
  std::optional<FileSink> file;
  std::optional<MultipartReader> form;

  std::string open_error;  // why the body file could not be made
  auto open_body_file = [&]() -> bool {
    remove_quietly(request.body_file);
    request.body_file.clear();
    file.reset();
    auto path =
        route.body_file
            ? route.body_file()
            : Expected<std::filesystem::path, std::string>(fail(std::string("no body file")));
    if (!path) {
      open_error = path.error();
      return false;
    }
    request.body_file = *path;
    file.emplace(request.body_file);
    if (!file->ok()) open_error = file->error();
    return file->ok();
  };
  // A raw body that cannot be stored is refused in the route's own words.
  auto save_failed = [&](std::string cause) {
    return route.save_failed ? route.save_failed(std::move(cause))
                             : text_reply(http::status::internal_server_error, std::move(cause));
  };

  if (route.body == BodyKind::kRaw && !open_body_file()) {
    co_return BodyResult{save_failed(open_error)};
  }
  if (route.body == BodyKind::kMultipart) {
    MultipartEvents events;
    events.named_part_begins = [&]() -> bool {
      // Only the last named part is kept, and only it is counted.
      part_bytes = 0;
      if (!open_body_file()) {
        failure = text_reply(http::status::internal_server_error, kFileCreateFailed);
        return false;
      }
      return true;
    };
    events.named_part_data = [&](std::string_view bytes) -> bool {
      if (!file->write(bytes)) {
        failure = text_reply(http::status::internal_server_error, kFileWriteFailed);
        return false;
      }
      part_bytes += bytes.size();
      return true;
    };
    events.named_part_ends = [&]() -> bool {
      if (!file->close()) {
        failure = text_reply(http::status::internal_server_error, kFileWriteFailed);
        return false;
      }
      request.body_received = true;
      request.body_bytes = part_bytes;
      return true;
    };
    auto reader = MultipartReader::create(request.header("Content-Type").value_or(""), events);
    if (!reader) co_return BodyResult{text_reply(http::status::bad_request, kFormUnreadable)};
    form.emplace(std::move(*reader));
  }

  DecodedOutput output = [&](std::string_view bytes) -> bool {
    if (count + bytes.size() > limit) {
      over = true;
      return false;
    }
    count += bytes.size();
    if (route.body == BodyKind::kMultipart) {
      auto fed = form->feed(bytes);
      if (!fed) {
        failure = text_reply(http::status::bad_request, kFormUnreadable);
        return false;
      }
      return !failure;
    }
    if (to_file) {
      if (!file->write(bytes)) {
        failure = save_failed(file->error());
        return false;
      }
      return true;
    }
    if (json) request.body.append(bytes);
    return true;
  };

  if (!parser.is_done()) {
    if (auto expect = request.header("Expect");
        expect && boost::algorithm::iequals(*expect, "100-continue")) {
      http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
      stream.expires_after(config.write_idle_timeout);
      error_code ec;
      co_await http::async_write(stream, go_on, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return BodyResult{text_reply(http::status::bad_request, "")};
    }
  }

  // Small until the first body bytes come. Then large: Beast reads no more than the buffer's
  // free room (at least 512 bytes), and left at the size the head grew it to, a large body
  // would come in a few KiB per wake-up.
  std::vector<char> chunk(kFirstChunk);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    stream.expires_after(config.body_idle_timeout);
    error_code ec;
    co_await http::async_read_some(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    size_t got = chunk.size() - parser.get().body().size;
    if (got > 0 && chunk.size() < kChunk) {
      chunk.resize(kChunk);
      buffer.reserve(kChunk);
    }
    if (!ec && got > 0) {
      auto fed = (*decoder)->feed(std::string_view(chunk.data(), got), output);
      if (!fed) {
        co_return BodyResult{
            route.body == BodyKind::kMultipart
                ? text_reply(http::status::bad_request, kFormUnreadable)
                : text_reply(http::status::bad_request, kReadPayloadPrefix + fed.error())};
      }
    }
    if (over) co_return BodyResult{too_large(false, count)};
    if (failure) co_return BodyResult{std::move(failure)};
    if (ec) {
      std::string cause = ec == beast::error::timeout ? "timed out" : ec.message();
      co_return BodyResult{route.body == BodyKind::kMultipart
                               ? text_reply(http::status::internal_server_error, kChunkReadFailed)
                               : text_reply(http::status::bad_request, kReadPayloadPrefix + cause)};
    }
  }
  auto finished = (*decoder)->finish(output);
  bool had_body = count > 0 || parser.content_length().value_or(0) > 0 || parser.chunked();
  if (!finished && had_body) {
    co_return BodyResult{
        route.body == BodyKind::kMultipart
            ? text_reply(http::status::bad_request, kFormUnreadable)
            : text_reply(http::status::bad_request, kReadPayloadPrefix + finished.error())};
  }
  if (over) co_return BodyResult{too_large(false, count)};
  if (failure) co_return BodyResult{std::move(failure)};
  if (form) {
    auto done = form->finish();
    if (!done) co_return BodyResult{text_reply(http::status::bad_request, kFormUnreadable)};
  }
  if (route.body == BodyKind::kRaw) {
    if (!file->close()) co_return BodyResult{save_failed(file->error())};
    request.body_bytes = count;
    request.body_received = true;
  }
  if (json) request.body_bytes = count;
  co_return BodyResult{};
}

asio::awaitable<void> LanServer::Impl::write_reply(beast::tcp_stream& stream, Reply reply,
                                                   unsigned version, bool keep_alive,
                                                   bool& written) {
  error_code ec;
  auto fill = [&](auto& res) {
    res.version(version);
    res.result(reply.status);
    if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
    for (const auto& [name, value] : reply.headers) res.insert(name, value);
    res.keep_alive(keep_alive);
  };
  auto send = [&](auto& res) -> asio::awaitable<void> {
    http::response_serializer<typename std::decay_t<decltype(res)>::body_type> sr{res};
    do {
      stream.expires_after(config.write_idle_timeout);
      co_await http::async_write_some(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    } while (!ec && !sr.is_done());
  };
  // A file in pieces of kChunk: Beast's file body reads 4 KiB at a time, one write each.
  auto send_file = [&](int fd, uint64_t size) -> asio::awaitable<void> {
    http::response<http::buffer_body> res;
    fill(res);
    res.content_length(size);
    res.body().data = nullptr;
    res.body().more = true;
    http::response_serializer<http::buffer_body> sr{res};
    stream.expires_after(config.write_idle_timeout);
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    std::vector<char> chunk(kChunk);
    uint64_t left = size;
    while (!ec && !sr.is_done()) {
      ssize_t n = 0;
      if (left > 0) {
        n = ::read(fd, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), left)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // Shorter than its size said: the reply cannot be finished.
          ec = error_code(n < 0 ? errno : EIO, boost::system::generic_category());
          break;
        }
        left -= static_cast<uint64_t>(n);
      }
      res.body().data = n > 0 ? chunk.data() : nullptr;
      res.body().size = static_cast<size_t>(n);
      res.body().more = left > 0;
      stream.expires_after(config.write_idle_timeout);
      co_await http::async_write(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::need_buffer) ec = {};
    }
  };
  if (reply.file) {
    int fd = ::open(reply.file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      remove_quietly(*reply.file);
      http::response<http::string_body> failed;
      reply = text_reply(http::status::internal_server_error, "读取导出文件失败");
      fill(failed);
      failed.body() = reply.body;
      failed.prepare_payload();
      ec = {};
      co_await send(failed);
    } else {
      co_await send_file(fd, static_cast<uint64_t>(st.st_size));
      ::close(fd);
      remove_quietly(*reply.file);
    }
  } else {
    http::response<http::string_body> res;
    fill(res);
    res.body() = std::move(reply.body);
    res.prepare_payload();
    co_await send(res);
  }
  written = !ec;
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
