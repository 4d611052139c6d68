// What every route handler shares: the server's settings with the store's path and the
// process-wide managers, and the state of the server itself (the pairing throttle).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lan_routes/pairing_throttle.h"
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

// One line on standard output. Control characters in `line` are shown as '?', so a name
// sent by a phone cannot forge lines. Never pass a token or a code.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

}  // namespace penlark::lan_routes
