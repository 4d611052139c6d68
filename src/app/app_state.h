// The state every command may reach: the database path and the shared managers,
// the very instances held by the process-wide state (the stop slots are not part of it).
#pragma once

#include <memory>
#include <string>

#include "app/global_state.h"

namespace penlark {

struct AppState {
  std::string db_path;
  std::shared_ptr<PairingManager> pairing;
  std::shared_ptr<SyncProgressTracker> progress;
  std::shared_ptr<GrpcClient> grpc;
  std::shared_ptr<WsClients> ws_clients;
  std::shared_ptr<DeviceManager> devices;
};

// Copies the path and the five handles (same instances) out of the process-wide state.
AppState app_state_from(const GlobalState& global);

}  // namespace penlark
