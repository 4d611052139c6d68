/*
 * Builds an HTTP/1.1 request by hand, so malformed targets, headers and lengths go out as a test
 * wrote them, while Beast parses the reply. http_send does the whole exchange on its own
 * connection and io_context and blocks until it ends; a failed connect, a timeout or a broken
 * reply comes back as status 0. The shorthands fill in an HttpCall and pass it on, and callers
 * pair the compression helpers' output with a Content-Encoding header.
 */
#include "lan_routes/http_client.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <zstd.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

namespace penlark::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpReply http_send(uint16_t port, const HttpCall& call) {
  std::string head = fmt::format("{} {} HTTP/1.1\r\n", call.method, call.target);
  if (!call.no_host) head += fmt::format("Host: 127.0.0.1:{}\r\n", port);
  for (const auto& [name, value] : call.headers) head += name + ": " + value + "\r\n";
  std::string payload;
  if (call.chunked) {
    head += "Transfer-Encoding: chunked\r\n\r\n";
    // A 150-byte body with a chunk_size of 64 goes out in chunks marked 40, 40 and 16, which is
    // hex for 64, 64 and 22. An empty body sends just the closing zero chunk.
    for (size_t i = 0; i < call.body.size(); i += call.chunk_size) {
      size_t n = std::min(call.chunk_size, call.body.size() - i);
      payload += fmt::format("{:x}\r\n", n);
      payload.append(call.body, i, n);
      payload += "\r\n";
    }
    payload += "0\r\n\r\n";
  } else {
    // A Content-Length given by the caller wins, in any letter case, so a test can declare a
    // length that differs from the body.
    bool has_length = false;
    for (const auto& [name, value] : call.headers) {
      if (boost::algorithm::iequals(name, "Content-Length")) has_length = true;
    }
    if (!has_length && (!call.body.empty() || call.method == "POST"))
      head += fmt::format("Content-Length: {}\r\n", call.body.size());
    head += "\r\n";
    payload = call.body;
  }
  std::string all = head + payload;
  // Connected only once the request is ready, so a slow build is no slow client.
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  boost::system::error_code ec;
  stream.socket().open(tcp::v4(), ec);
  if (!call.bind_address.empty()) {
    stream.socket().bind(tcp::endpoint(asio::ip::make_address(call.bind_address), 0), ec);
  }
  // Set once, so connecting, sending and reading share this one time limit.
  stream.expires_after(call.timeout);
  tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  stream.async_connect(server, [&](boost::system::error_code e) { ec = e; });
  ioc.run();
  // The first run left the context stopped; without this the second would return at once.
  ioc.restart();
  HttpReply reply;
  if (ec) return reply;

  // Reading runs beside writing, so a reply sent before the whole body arrives is seen.
  beast::flat_buffer buffer;
  std::optional<http::response_parser<http::string_body>> parser;
  auto fresh_parser = [&] {
    parser.emplace();
    // Beast's default limit would turn a large reply into a read error.
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser->header_limit(64 * 1024);
  };
  fresh_parser();
  bool read_done = false;
  boost::system::error_code read_ec;
  std::function<void()> start_read = [&] {
    http::async_read(stream, buffer, *parser, [&](boost::system::error_code e, size_t) {
      // A 100 Continue only precedes the real reply, which needs a new parser; the buffer is kept,
      // as it may already hold that reply's first bytes.
      if (!e && parser->get().result_int() == 100) {
        fresh_parser();
        start_read();
        return;
      }
      read_ec = e;
      read_done = true;
      // Ends a write still waiting on a server that has stopped reading, so that run can return.
      stream.cancel();
    });
  };
  // A write error is ignored because the server may answer and close before it takes the whole
  // body; only the read decides the result.
  asio::async_write(stream, asio::buffer(all), [](boost::system::error_code, size_t) {});
  start_read();
  ioc.run();
  if (!read_done || read_ec) {
    return reply;
  }
  auto& res = parser->get();
  reply.status = res.result_int();
  for (const auto& field : res) {
    reply.headers[boost::algorithm::to_lower_copy(std::string(field.name_string()))] =
        std::string(field.value());
  }
  reply.body = res.body();
  return reply;
}

HttpReply http_get(uint16_t port, const std::string& target,
                   std::vector<std::pair<std::string, std::string>> headers) {
  HttpCall call;
  call.target = target;
  call.headers = std::move(headers);
  return http_send(port, call);
}

HttpReply http_post_json(uint16_t port, const std::string& target, const std::string& json,
                         std::vector<std::pair<std::string, std::string>> headers) {
  HttpCall call;
  call.method = "POST";
  call.target = target;
  call.headers = std::move(headers);
  call.headers.emplace_back("Content-Type", "application/json");
  call.body = json;
  return http_send(port, call);
}

std::string brotli_bytes(const std::string& data) {
  // The size goes in as the room available and comes back as the bytes written, to which the
  // string is then cut.
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string zstd_bytes(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  out.resize(n);
  return out;
}

}  // namespace penlark::testing
