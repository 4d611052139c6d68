// One request as a route handler sees it, and the reply it gives. The session reads the
// head and the body (decoded, limited) before a handler runs; handlers never touch the
// socket.
#pragma once

#include <any>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "lan_transport/body_file.h"

namespace penlark::lan_transport {

namespace http = boost::beast::http;

struct Request {
  http::verb method = http::verb::get;
  std::string path;       // without the query
  http::fields headers;   // names match in any letter case
  std::string device_id;  // the {device_id} segment, percent-decoded
  // The TCP peer in dotted form; none when the connection had no peer address.
  std::optional<std::string> peer_ip;
  // The peer is this machine: a loopback address or one of its own addresses.
  bool from_own_machine = false;

  // The body, by the route's kind: whole in memory (JSON, ignored bodies are not kept), or
  // in a private file (raw and multipart uploads), removed with the request unless a
  // handler takes it over by moving it out. `body_bytes` counts decoded bytes.
  std::string body;
  BodyFile body_file;
  uint64_t body_bytes = 0;
  bool body_received = false;  // a multipart form held a named part

  // What the route's head check took for this request and hands to its handler (the route's
  // own type; the transport only keeps it). Dropped once the handler has run or the body was
  // refused, before the reply is written.
  std::any held;

  std::optional<std::string_view> header(std::string_view name) const;
};

struct Reply {
  http::status status = http::status::ok;
  std::string content_type;  // empty: no Content-Type (an empty body)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A file sent as the body instead of `body`; removed once sent (or when sending fails).
  std::optional<std::filesystem::path> file;
};

// Replies with a JSON body (compact, UTF-8 as it is).
Reply json_reply(http::status status, const ordered_json& body);
Reply json_reply(http::status status, const json& body);  // members in key order
// "text/plain; charset=utf-8".
Reply text_reply(http::status status, std::string text);
Reply empty_reply(http::status status);

}  // namespace penlark::lan_transport
