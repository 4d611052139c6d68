// What every route handler shares: the server's settings with the store's path and the
// process-wide managers, and the state of the server itself (the pairing throttle).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "lan_routes/pairing_throttle.h"
#include "lan_transport/config.h"
#include "lan_transport/message.h"
#include "pairing/state_manager.h"

namespace penlark::server {

struct ServerState {
  ServerConfig config;
  std::shared_ptr<PairingThrottle> throttle;

  static std::shared_ptr<const ServerState> make(ServerConfig config);
};

// How a route words a refusal: its failure envelope for a status and an error text.
using FailureReply = std::function<Reply(http::status, std::string)>;

// The session of the request's token (Authorization "Bearer …", else X-Auth-Token), or the
// route's 401: "缺少认证 token" without a token, "令牌验证失败: " + the reason otherwise.
Expected<PairingSession, Reply> require_session(const ServerState& state, const Request& request,
                                                const FailureReply& failure);

// One line on standard output. Control characters in `line` are shown as '?', so a name
// sent by a phone cannot forge lines. Never pass a token or a code.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

}  // namespace penlark::server
