#include "lan_routes/server_state.h"

#include <functional>
#include <string>

#include "common/output_line.h"
#include "device_manager/device_manager.h"

namespace penlark::lan_routes {
namespace {

// A peer's text never starts a line of its own or moves the cursor.
std::string printable_line(std::string_view line) {
  std::string clean(line);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return clean;
}

// A phone shows it is known by a live session's token (as the request token or in
// X-Device-Token), or by its device's own token on a path that names the device.
std::function<bool(const Request&)> shows_known_phone(const dispatch::AppState& app) {
  return [pairing = app.pairing, devices = app.devices](const Request& request) {
    auto live_session = [&](const std::optional<std::string>& token) {
      return token && pairing && pairing->validate_session_token(*token).has_value();
    };
    if (live_session(extract_auth_token(request))) return true;
    auto device_token = device_token_header(request);
    if (live_session(device_token)) return true;
    return device_token && !request.device_id.empty() && devices &&
           devices->verify_device_token(request.device_id, *device_token);
  };
}

}  // namespace

std::shared_ptr<const ServerState> ServerState::make(ServerConfig config) {
  config.paired_phones = config.app.pairing;
  config.shows_known_phone = shows_known_phone(config.app);
  auto state = std::make_shared<ServerState>();
  state->throttle = std::make_shared<PairingThrottle>(config.pairing_failures_before_delay,
                                                      config.pairing_failure_delay,
                                                      config.pairing_clock, config.pairing_bounds);
  state->config = std::move(config);
  return state;
}

void print_line(std::string_view line) { out_line(printable_line(line)); }
void print_error_line(std::string_view line) { err_line(printable_line(line)); }

}  // namespace penlark::lan_routes
