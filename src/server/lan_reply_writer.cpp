// Writing a reply: from memory, or streamed from its file.
#include "server/lan_server_impl.h"

namespace penlark::server {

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

}  // namespace penlark::server
