// Where start-up meets the servers and the writing-service client. Each part's starter is
// wired here once it exists.
#include <fmt/format.h>

#include "app/lan_server_config.h"
#include "app/run.h"
#include "app/shutdown.h"
#include "common/output_line.h"
#include "grpc/client.h"
#include "lan_routes/server_thread.h"
#include "websocket/server.h"

namespace penlark {

WsServerOptions ws_server_options(const GlobalState& global) {
  WsServerOptions options;
  options.allowed_origins = configured_ws_origins();
  options.peers.pairing = global.app.pairing;
  options.connections = global.connections;
  return options;
}

RunHooks default_run_hooks() {
  RunHooks hooks;
  hooks.start_lan_server = [](const GlobalState& global, const std::string& desktop_name) {
    return lan_routes::spawn_server_thread(lan_server_config(global, desktop_name));
  };
  hooks.start_ws_server = [](const GlobalState& global,
                             dispatch::Runtime& runtime) -> std::function<void()> {
    const auto options = ws_server_options(global);
    auto server = WsServer::start(runtime.io(), global.app.ws_clients, options);
    // Without the port the program runs on; broadcasts then reach nobody.
    if (!server) {
      err_line(fmt::format("[通知] 无法监听端口 {}: {}", options.port, server.error()));
      return {};
    }
    return ws_stop_sender(*server, pending_stops());
  };
  hooks.startup_connect = grpc_client_startup_connect;
  hooks.probe = default_probe_options();
  return hooks;
}

}  // namespace penlark
