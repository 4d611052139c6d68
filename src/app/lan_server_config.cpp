#include "app/lan_server_config.h"

#include <utility>

#include "websocket/server.h"

namespace penlark {

lan_routes::ServerConfig lan_server_config(const GlobalState& global, std::string desktop_name) {
  lan_routes::ServerConfig config;
  config.desktop_name = std::move(desktop_name);
  config.app = global.app;
  config.connections = global.connections;
  // The page origins trusted besides the app's own are the WebSocket server's setting, so
  // the development and test servers are named once for both local servers.
  config.allowed_origins = configured_ws_origins();
  return config;
}

}  // namespace penlark
