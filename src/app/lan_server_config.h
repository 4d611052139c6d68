// The LAN server's settings for this program: the fixed ports, the process-wide store and
// managers. Start-up builds them and hands them to the server, which reads no global state.
#pragma once

#include <string>

#include "app/global_state.h"
#include "lan_routes/server_config.h"

namespace penlark {

lan_routes::ServerConfig lan_server_config(const GlobalState& global, std::string desktop_name);

}  // namespace penlark
