// Start-up: the process-wide state, the two local servers and their stop senders, the
// managed state, the command handler, then the window layer's event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/global_state.h"
#include "app/probe.h"
#include "app/single_program.h"
#include "app/window_layer.h"
#include "dispatch/runtime.h"
#include "websocket/server.h"

namespace penlark {

// The parts start-up starts but does not own. Each returns the stop sender of what it
// started (empty when it started nothing).
struct RunHooks {
  // The LAN sync server on its own detached thread, given the desktop name (the local
  // address, or "Desktop").
  std::function<std::function<void()>(const GlobalState&, const std::string& desktop_name)>
      start_lan_server;
  // The WebSocket server as a task on the shared runtime.
  std::function<std::function<void()>(const GlobalState&, dispatch::Runtime&)> start_ws_server;
  // One background connection attempt of the writing-service client; result ignored.
  std::function<void(std::shared_ptr<GrpcClient>)> startup_connect;
  ProbeOptions probe = default_probe_options();
};

// The hooks of the real program (run_hooks.cpp).
RunHooks default_run_hooks();

// The WebSocket server's settings of the program: the page origins of the setting, the
// phones the process-wide managers know, the connection bounds shared with the LAN server.
WsServerOptions ws_server_options(const GlobalState& global);

// The desktop name: the local address, or "Desktop" when there is none.
std::string desktop_name();

// Keeps `sender` in `slot` when the slot's lock is free at once; otherwise it stays with the
// caller.
void store_stop_sender(StopSlot& slot, std::function<void()>& sender);

// The setup step, on the main thread as the event loop starts: the close listener, the
// background connection attempt on the runtime, and the detached probe thread.
void app_setup_hook(WindowLayer& window, GlobalState& global, std::shared_ptr<GrpcClient> grpc,
                    dispatch::Runtime& runtime, const RunHooks& hooks);

// Everything between the process entry and the end of the event loop. Returns the exit
// status: 0 when the loop ended, 101 when the window layer failed (its message on stderr),
// kAlreadyRunningStatus when another program holds the store (nothing else done).
int run(WindowLayer& window, const RunHooks& hooks = default_run_hooks());

}  // namespace penlark
