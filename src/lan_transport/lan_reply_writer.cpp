/*
 * Sends a reply either from memory or from a file, under the same status and headers from fill().
 * write_reply() chooses the path: text goes out through send_text(), while a file is opened and
 * measured first, then streamed by send_file() and deleted. Both senders renew the stream's expiry
 * before each write step, so a slow but moving transfer is not cut off. Errors come back as codes,
 * which write_reply() turns into its bool.
 */
#include "lan_transport/lan_reply_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <system_error>
#include <vector>

namespace penlark::lan_transport {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// The error_code overload does not throw when removal fails, and a file already gone is no error.
void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// The reply's status and headers on a response of any body type.
template <class Response>
void fill(Response& res, const Reply& reply, const ReplyFrame& frame) {
  res.version(frame.version);
  res.result(reply.status);
  if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
  // insert() keeps repeated names, such as two Set-Cookie headers, where set() would leave just
  // the last.
  for (const auto& [name, value] : reply.headers) res.insert(name, value);
  res.keep_alive(frame.keep_alive);
}

asio::awaitable<error_code> send_text(LanStream& stream, const Reply& reply,
                                      const ReplyFrame& frame, std::string body) {
  http::response<http::string_body> res;
  fill(res, reply, frame);
  res.body() = std::move(body);
  // Derives Content-Length from the body, so the body must be in place first.
  res.prepare_payload();
  http::response_serializer<http::string_body> sr{res};
  error_code ec;
  do {
    stream.expires_after(frame.write_idle_timeout);
    co_await http::async_write_some(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  } while (!ec && !sr.is_done());
  co_return ec;
}

// A file in pieces of kChunk: Beast's file body reads 4 KiB at a time, one write each.
asio::awaitable<error_code> send_file(LanStream& stream, const Reply& reply,
                                      const ReplyFrame& frame, int fd, uint64_t size) {
  http::response<http::buffer_body> res;
  fill(res, reply, frame);
  // A buffer_body cannot tell its own length, so the size is declared here and the loop must
  // deliver exactly that many bytes.
  res.content_length(size);
  res.body().data = nullptr;
  res.body().more = true;
  http::response_serializer<http::buffer_body> sr{res};
  error_code ec;
  stream.expires_after(frame.write_idle_timeout);
  co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  std::vector<char> chunk(kChunk);
  uint64_t left = size;
  while (!ec && !sr.is_done()) {
    ssize_t n = 0;
    if (left > 0) {
      // Capped by `left`: if 10 bytes were declared and the file has since grown to 15, only 10
      // are read.
      n = ::read(fd, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), left)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Shorter than its size said: the reply cannot be finished.
        ec = error_code(n < 0 ? errno : EIO, boost::system::generic_category());
        break;
      }
      left -= static_cast<uint64_t>(n);
    }
    // An empty file reads nothing: data is null and more is false, which lets the serializer
    // finish without a body.
    res.body().data = n > 0 ? chunk.data() : nullptr;
    res.body().size = static_cast<size_t>(n);
    res.body().more = left > 0;
    stream.expires_after(frame.write_idle_timeout);
    co_await http::async_write(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    // With more still true, Beast reports need_buffer once the piece is written; it asks for the
    // next piece and is no failure.
    if (ec == http::error::need_buffer) ec = {};
  }
  co_return ec;
}

}  // namespace

asio::awaitable<bool> write_reply(LanStream& stream, Reply reply, ReplyFrame frame) {
  if (!reply.file) {
    std::string body = std::move(reply.body);
    co_return !co_await send_text(stream, reply, frame, std::move(body));
  }
  const std::filesystem::path file = *reply.file;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // No header has gone out yet, so a complete error reply can still take the file's place.
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    remove_quietly(file);
    Reply failed = text_reply(http::status::internal_server_error, "读取导出文件失败");
    std::string body = failed.body;
    co_return !co_await send_text(stream, failed, frame, std::move(body));
  }
  error_code ec = co_await send_file(stream, reply, frame, fd, static_cast<uint64_t>(st.st_size));
  ::close(fd);
  remove_quietly(file);
  co_return !ec;
}

}  // namespace penlark::lan_transport
