// One row of the LAN server's route table: method, path, how its body is read, who may
// call it, and its handler. One method per path.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "lan_transport/message.h"
#include "lan_transport/origins.h"

namespace penlark::lan_transport {

enum class BodyKind {
  kNone,       // read and dropped (within the JSON limit)
  kJson,       // JSON content type required; whole in memory within the JSON limit
  kRaw,        // any content type; into a private file within the raw limit
  kMultipart,  // a multipart form; its last named part into a private file
};

struct Route {
  http::verb method = http::verb::get;
  std::string pattern;  // "/pair", or one trailing parameter: "/sync/pull/{device_id}"
  BodyKind body = BodyKind::kNone;
  Origins origins = Origins::kAnyPage;
  // Runs on the head before any body byte is read; a reply refuses the request there. It may
  // leave what it took in the request's `held`.
  std::function<std::optional<Reply>(Request&)> before_body;
  // Makes the private file a raw or multipart body goes into (kRaw, kMultipart), from the
  // request's head. Error: the operating system's description, no path.
  std::function<Expected<std::filesystem::path, std::string>(const Request&)> body_file;
  // Runs on a worker that may block. A handler that keeps the request's `body_file` moves it
  // out; otherwise the file is removed once the handler returns.
  std::function<Reply(Request&)> handle;
  // The reply when a raw body cannot be stored, from the system's description of why
  // (none: that description as plain text, status 500).
  std::function<Reply(std::string cause)> save_failed;
};

struct RouteMatch {
  const Route* route = nullptr;  // the route of the path, whatever its method
  std::string device_id;         // the parameter segment, percent-decoded
};

// The route whose pattern matches the path (a parameter matches one non-empty segment).
RouteMatch match_route(const std::vector<Route>& routes, std::string_view path);

}  // namespace penlark::lan_transport
