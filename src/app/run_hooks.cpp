// Where start-up meets the servers and the writing-service client. Each part's starter is
// wired here once it exists.
#include "app/run.h"
#include "grpc/client.h"

namespace penlark {

RunHooks default_run_hooks() {
  RunHooks hooks;
  // start_lan_server: the LAN sync server (port 9527) on its own thread.
  // start_ws_server: the WebSocket server (port 9528) on the shared runtime.
  hooks.startup_connect = grpc_client_startup_connect;
  hooks.probe = default_probe_options();
  return hooks;
}

}  // namespace penlark
