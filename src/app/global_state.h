// The process-wide state: the command state (the database path and the shared managers), the
// connection bounds and the two stop slots.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "device_manager/device_manager.h"
#include "dispatch/app_state.h"
#include "grpc/client.h"
#include "pairing/state_manager.h"
#include "peers/connection_limit.h"
#include "sync/progress.h"
#include "websocket/clients.h"

namespace penlark {

// Holds a server's one-shot stop sender until the close handler takes it.
class StopSlot {
 public:
  void put(std::function<void()> sender);
  // Stores the sender only when the lock is free at once (a sender already there is
  // replaced, `sender` left empty); false when it was held, and the caller keeps `sender`.
  bool try_put(std::function<void()>& sender);
  // Fires the sender when there is one; a slot locked by someone else is skipped.
  bool try_take_and_fire();
  bool empty() const;

 private:
  mutable std::shared_mutex mutex_;
  std::optional<std::function<void()>> sender_;
};

struct GlobalState {
  // What the commands and the LAN server share; its managers are complete types here.
  dispatch::AppState app;
  // The bounds on both local servers' connections together.
  std::shared_ptr<peers::ConnectionLimiter> connections;
  std::shared_ptr<StopSlot> server_shutdown;
  std::shared_ptr<StopSlot> ws_shutdown;
};

// Built once per process (the database prepared on the way); later calls get the same value.
GlobalState& init_global_state();

// The same construction without the once-guard, for tests.
GlobalState build_global_state();

}  // namespace penlark
