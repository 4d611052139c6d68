// Where start-up meets the servers and the writing-service client. Each part's starter is
// wired here once it exists.
#include "app/run.h"

namespace penlark {

RunHooks default_run_hooks() {
  RunHooks hooks;
  // start_lan_server: the LAN sync server (port 9527) on its own thread.
  // start_ws_server: the WebSocket server (port 9528) on the shared runtime.
  // startup_connect: the writing-service client's start-up connection attempt.
  hooks.probe = default_probe_options();
  return hooks;
}

}  // namespace penlark
