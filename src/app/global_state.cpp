#include "app/global_state.h"

#include <mutex>

#include "common/output_line.h"
#include "database/location.h"
#include "database/manager.h"
#include "platform/open_files.h"

namespace penlark {

void StopSlot::put(std::function<void()> sender) {
  std::unique_lock lock(mutex_);
  sender_ = std::move(sender);
}

bool StopSlot::try_put(std::function<void()>& sender) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  sender_ = std::move(sender);
  sender = nullptr;
  return true;
}

bool StopSlot::try_take_and_fire() {
  std::function<void()> sender;
  {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !sender_) return false;
    sender = std::move(*sender_);
    sender_.reset();
  }
  sender();
  return true;
}

bool StopSlot::empty() const {
  std::shared_lock lock(mutex_);
  return !sender_.has_value();
}

GlobalState build_global_state() {
  // First, so the store, the window and the two servers all get the hard limit.
  platform::raise_open_file_limit();
  GlobalState state;
  auto path = db::get_database_path();
  if (!path) {
    // No store in the working folder: commands then fail with the folder's reason.
    err_line("[初始化] 数据库位置不可用: " + path.error());
    state.app.db_path_error = path.error();
  } else {
    state.app.db_path = *path;
    db::DatabaseManager manager{state.app.db_path, std::nullopt};
    // Start-up goes on without a prepared store; the line tells why commands then fail.
    if (auto ok = db::initialize(manager); !ok)
      err_line("[初始化] 数据库准备失败: " + ok.error().text);
  }
  state.app.grpc = GrpcClient::create();
  state.app.ws_clients = WsClients::create();
  // One clock for the process: the commands' and every manager's.
  const UtcClock& clock = state.app.clock;
  state.app.devices = DeviceManager::create(clock);
  state.app.pairing = PairingManager::create(clock);
  state.app.progress = SyncProgressTracker::create(clock);
  // Sized from the raised limit, less the reserve and what is open by now.
  state.connections = peers::ConnectionLimiter::create(peers::limits_for_this_process());
  state.server_shutdown = std::make_shared<StopSlot>();
  state.ws_shutdown = std::make_shared<StopSlot>();
  return state;
}

GlobalState& init_global_state() {
  static GlobalState state = build_global_state();
  return state;
}

}  // namespace penlark
