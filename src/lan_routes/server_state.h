// What every route handler shares: the server's settings with the store's path and the
// process-wide managers, and the state of the server itself (the pairing throttle).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/expected.h"
#include "lan_routes/pairing_throttle.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/server_config.h"
#include "lan_routes/transport_names.h"
#include "pairing/state_manager.h"

namespace penlark::lan_routes {

struct ServerState {
  ServerConfig config;
  std::shared_ptr<PairingThrottle> throttle;

  // The transport's settings learn who is a known phone from the same managers the routes
  // check (`paired_phones`, `shows_known_phone`).
  static std::shared_ptr<const ServerState> make(ServerConfig config);
};

// How a route words a refusal: its failure envelope for a status and an error text.
using FailureReply = std::function<Reply(http::status, std::string)>;

// The session of the request's token (Authorization "Bearer …", else X-Auth-Token), or the
// route's 401: "缺少认证 token" without a token, "令牌验证失败: " + the reason otherwise.
Expected<PairingSession, Reply> require_session(const ServerState& state, const Request& request,
                                                const FailureReply& failure);

// A JSON body as its reader read it (std::monostate for a body read for its form alone), and
// the session of the caller's token.
template <class Body>
struct BodyAndSession {
  Body body;
  PairingSession session;
};

// The opening of the routes that take a JSON body and a session, in this order: the body is
// read by `read` (refused with json_body_refusal), then the session is required (refused by
// `failure`, as require_session says).
template <class Read>
auto json_body_and_session(const ServerState& state, const Request& request, Read read,
                           const FailureReply& failure) {
  using Read_result = std::invoke_result_t<Read&, std::string_view>;
  using Read_value = typename Read_result::value_type;
  using Body = std::conditional_t<std::is_void_v<Read_value>, std::monostate, Read_value>;
  using Opened = Expected<BodyAndSession<Body>, Reply>;
  Read_result body = read(request.body);
  if (!body) return Opened(fail(json_body_refusal(body.error())));
  auto session = require_session(state, request, failure);
  if (!session) return Opened(fail(std::move(session).error()));
  if constexpr (std::is_void_v<Read_value>) {
    return Opened(BodyAndSession<Body>{{}, std::move(*session)});
  } else {
    return Opened(BodyAndSession<Body>{std::move(*body), std::move(*session)});
  }
}

// One line on standard output. Control characters in `line` are shown as '?', so a name
// sent by a phone cannot forge lines. Never pass a token or a code.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

}  // namespace penlark::lan_routes
