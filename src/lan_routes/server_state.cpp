#include "lan_routes/server_state.h"

#include <string>

#include "common/output_line.h"
#include "lan_transport/tokens.h"

namespace penlark::server {
namespace {

// A peer's text never starts a line of its own or moves the cursor.
std::string printable_line(std::string_view line) {
  std::string clean(line);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return clean;
}

}  // namespace

std::shared_ptr<const ServerState> ServerState::make(ServerConfig config) {
  auto state = std::make_shared<ServerState>();
  state->throttle = std::make_shared<PairingThrottle>(config.pairing_failures_before_delay,
                                                      config.pairing_failure_delay,
                                                      config.pairing_clock, config.pairing_bounds);
  state->config = std::move(config);
  return state;
}

Expected<PairingSession, Reply> require_session(const ServerState& state, const Request& request,
                                                const FailureReply& failure) {
  auto token = extract_auth_token(request);
  if (!token) return fail(failure(http::status::unauthorized, "缺少认证 token"));
  auto session = state.config.app.pairing->validate_session_token(*token);
  if (!session)
    return fail(failure(http::status::unauthorized, "令牌验证失败: " + session.error()));
  return std::move(*session);
}

void print_line(std::string_view line) { out_line(printable_line(line)); }
void print_error_line(std::string_view line) { err_line(printable_line(line)); }

}  // namespace penlark::server
