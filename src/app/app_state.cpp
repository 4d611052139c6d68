#include "app/app_state.h"

namespace penlark {

AppState app_state_from(const GlobalState& global) {
  return AppState{.db_path = global.db_path,
                  .pairing = global.pairing,
                  .progress = global.progress,
                  .grpc = global.grpc,
                  .ws_clients = global.ws_clients,
                  .devices = global.devices};
}

}  // namespace penlark
