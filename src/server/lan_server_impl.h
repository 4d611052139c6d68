// The LAN server's parts (private to server/): the listener and LanServer's life
// (lan_listener.cpp), a connection's session (lan_session.cpp), reading a request body
// (lan_body_reader.cpp) and writing a reply (lan_reply_writer.cpp), around one shared Impl.
#pragma once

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
#include "server/lan_server.h"
#include "server/multipart.h"

namespace penlark::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

inline constexpr size_t kChunk = 64 * 1024;
// What a connection reads with until bytes come: an idle one then costs a few KiB, not two
// 64 KiB buffers.
inline constexpr size_t kFirstChunk = 1024;
inline constexpr size_t kHeaderLimit = 16 * 1024;
inline constexpr uint64_t kLingerBytes = 64ull << 20;
inline constexpr auto kLingerTime = std::chrono::seconds(2);

inline constexpr const char* kReadPayloadPrefix = "Error that occur during reading payload: ";
inline constexpr const char* kRawTooLarge = "A payload reached size limit.";

// Texts of the upload form (the one multipart route).
inline constexpr const char* kFormUnreadable = "读取 multipart 数据失败";
inline constexpr const char* kFileCreateFailed = "创建临时文件失败";
inline constexpr const char* kChunkReadFailed = "读取文件块失败";
inline constexpr const char* kFileWriteFailed = "写入文件失败";

inline bool json_content_type(std::optional<std::string_view> value) {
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

inline void remove_quietly(const std::filesystem::path& p) {
  if (p.empty()) return;
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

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

}  // namespace penlark::server
