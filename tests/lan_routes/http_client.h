// A plain HTTP/1.1 client over a loopback socket (Beast), for talking to the LAN server
// as the phone or the desktop page would.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/zlib_bytes.h"

namespace penlark::testing {

struct HttpReply {
  int status = 0;                              // 0: no reply (connection closed or timed out)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
};

// Every member has its default written, so a call names only what it sends: {"GET", "/devices"}.
struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  bool chunked = false;  // send the body as chunks of `chunk_size`
  size_t chunk_size = 64 * 1024;
  bool no_host = false;        // leave out the Host header
  std::string bind_address{};  // the client's own loopback address, e.g. "127.0.0.2"
  std::chrono::milliseconds timeout{20000};

  HttpCall& with(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

HttpReply http_send(uint16_t port, const HttpCall& call);

// Shorthands.
HttpReply http_get(uint16_t port, const std::string& target,
                   std::vector<std::pair<std::string, std::string>> headers = {});
HttpReply http_post_json(uint16_t port, const std::string& target, const std::string& json,
                         std::vector<std::pair<std::string, std::string>> headers = {});

// Compressed forms of a body (gzip and zlib in support/zlib_bytes.h).
std::string brotli_bytes(const std::string& data);
std::string zstd_bytes(const std::string& data);

}  // namespace penlark::testing
