#include "server/server_thread.h"

#include <fmt/format.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/global_state.h"
#include "common/output_line.h"
#include "server/lan_server.h"
#include "server/routes.h"
#include "websocket/server.h"

namespace penlark::server {

ServerConfig lan_server_config(const GlobalState& global, std::string desktop_name) {
  ServerConfig config;
  config.db_path = global.db_path;
  config.desktop_name = std::move(desktop_name);
  config.pairing_manager = global.pairing;
  config.progress_tracker = global.progress;
  config.ws_clients = global.ws_clients;
  config.device_manager = global.devices;
  config.connections = global.connections;
  // The page origins trusted besides the app's own are the WebSocket server's setting, so
  // the development and test servers are named once for both local servers.
  config.allowed_origins = configured_ws_origins();
  return config;
}

std::function<void()> spawn_server_thread(ServerConfig config) {
  auto signal = std::make_shared<std::promise<void>>();
  auto fired = std::make_shared<std::once_flag>();
  std::future<void> stopped = signal->get_future();
  try {
    std::thread([config = std::move(config), stopped = std::move(stopped)]() mutable {
      auto state = AppState::make(std::move(config));
      auto server = LanServer::start(state->config, lan_routes(state));
      if (!server) return;  // the port is taken or not ours: no server, nothing said
      stopped.wait();
      (*server)->stop();
    }).detach();
  } catch (const std::system_error& e) {
    err_line(fmt::format("failed to spawn thread: {}", e.what()));
    std::exit(101);
  }
  return [signal, fired] { std::call_once(*fired, [&] { signal->set_value(); }); };
}

}  // namespace penlark::server
