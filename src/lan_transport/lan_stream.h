// What the LAN server's parts pass one another (private to lan_transport/): a connection's stream
// and its read buffer, and the parser of the request being read.
#pragma once

// Before Asio's awaitable.hpp, which in Boost 1.74 uses std::exchange without it (kept
// first by hand: the include sorter would move it below).
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>

namespace penlark::lan_transport {

using LanStream = boost::beast::tcp_stream;
using LanParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// A request being read: where its bytes come from, and how far its head and body are.
struct LanReading {
  LanStream& stream;
  boost::beast::flat_buffer& buffer;
  LanParser& parser;
};

inline constexpr size_t kChunk = 64 * 1024;
// What a connection reads with until bytes come: an idle one then costs a few KiB, not two
// 64 KiB buffers.
inline constexpr size_t kFirstChunk = 1024;

}  // namespace penlark::lan_transport
