// The commands' shared state, as the window registers it and the handler hands it to every
// command: the store's path and the shared managers. The process-wide state holds this one
// record and the LAN server's settings take it, so a new manager is one field
// here. The managers are only declared here, so a command file pays for the managers it uses
// and no other (the writing-service client alone drags in the gRPC stubs); a body includes the
// header of each manager it calls.
#pragma once

#include <memory>
#include <string>

#include "common/clock.h"
#include "common/expected.h"

namespace penlark {

class PairingManager;
class SyncProgressTracker;
class GrpcClient;
class WsClients;
class DeviceManager;

}  // namespace penlark

namespace penlark::dispatch {

struct AppState {
  // The store's path, found once at start-up. Empty when it could not be: `db_path_error` then
  // says why, and every command and LAN route on the store answers with it (store_path).
  std::string db_path;
  std::string db_path_error;
  std::shared_ptr<PairingManager> pairing;
  std::shared_ptr<SyncProgressTracker> progress;
  std::shared_ptr<GrpcClient> grpc;
  std::shared_ptr<WsClients> ws_clients;
  std::shared_ptr<DeviceManager> devices;
  // The program's one clock, made with this state at start-up: what every command reads as
  // "now" (CommandContext::now), and what the managers above were made with, so the LAN
  // routes, the pairing codes, the transfers' records and the devices read the same time.
  // Tests set it.
  UtcClock clock = system_utc_clock();
};

// The store's path, for everything that reads or writes the store. Without one (start-up
// found no data folder): "获取数据库路径失败: " and the reason.
inline Expected<std::string, std::string> store_path(const AppState& state) {
  if (!state.db_path.empty()) return state.db_path;
  return fail("获取数据库路径失败: " + (state.db_path_error.empty()
                                            ? std::string("无法获取用户数据目录")
                                            : state.db_path_error));
}

}  // namespace penlark::dispatch
