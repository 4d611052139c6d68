#include "app/run.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/shutdown.h"
#include "commands/command_table.h"
#include "common/output_line.h"
#include "dispatch/command.h"
#include "dispatch/dispatcher.h"
#include "platform/local_address.h"
#include "sync/leftovers.h"

namespace penlark {

std::string desktop_name() {
  auto address = platform::local_ipv4_address();
  return address ? *address : "Desktop";
}

void store_stop_sender(StopSlot& slot, std::function<void()>& sender) {
  if (sender) slot.try_put(sender);
}

void app_setup_hook(WindowLayer& window, GlobalState& global, std::shared_ptr<GrpcClient> grpc,
                    dispatch::Runtime& runtime, const RunHooks& hooks) {
  window.on_close_requested([server = global.server_shutdown, ws = global.ws_shutdown] {
    on_close_requested(server, ws);
  });
  if (hooks.startup_connect)
    runtime.post_remote(
        [connect = hooks.startup_connect, grpc = std::move(grpc)] { connect(grpc); });
  try {
    std::thread([probe = hooks.probe] { server_probe_thread(probe); }).detach();
  } catch (const std::system_error& e) {
    err_line(fmt::format("failed to spawn thread: {}", e.what()));
    std::exit(101);
  }
}

int run(WindowLayer& window, const RunHooks& hooks) {
  // Before the store is prepared, anything is swept or a port is taken: a second start on the
  // same store leaves the running program's files and ports alone.
  auto claimed = claim_the_store();
  if (!claimed) {
    err_line(claimed.error());
    window.show_notice(claimed.error());
    return kAlreadyRunningStatus;
  }
  GlobalState& global = init_global_state();
  // Before anything listens: no transfer of this run can be among what is swept. Without the
  // lock another program may be in the middle of a transfer: nothing is swept.
  if (claimed->held) {
    sync::sweep_leftovers_at_start(global.app.db_path);
  } else if (!global.app.db_path.empty()) {
    // Said beside the window: the servers and the window do not wait for the writer.
    err_line(kUnlockedStartText);
    window.show_notice_beside(kUnlockedStartText);
  }
  auto& runtime = dispatch::shared_runtime();

  // Senders that could not be stored stay here until run returns.
  std::function<void()> lan_stop;
  if (hooks.start_lan_server) lan_stop = hooks.start_lan_server(global, desktop_name());
  store_stop_sender(*global.server_shutdown, lan_stop);

  std::function<void()> ws_stop;
  if (hooks.start_ws_server) ws_stop = hooks.start_ws_server(global, runtime);
  store_stop_sender(*global.ws_shutdown, ws_stop);

  auto state = std::make_shared<const dispatch::AppState>(global.app);
  dispatch::Dispatcher dispatcher(commands::build_command_table(), state, runtime);

  auto ran = window.run(dispatcher, [&window, &global, &runtime, &hooks] {
    app_setup_hook(window, global, global.app.grpc, runtime, hooks);
  });
  // The window is gone; what the close left to finish ends (bounded) before the process does.
  pending_stops().join_all();
  if (!ran) {
    err_line("error while running the application: " + ran.error());
    return 101;
  }
  return 0;
}

}  // namespace penlark
