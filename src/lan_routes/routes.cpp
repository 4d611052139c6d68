#include "lan_routes/routes.h"

#include <arpa/inet.h>

#include "lan_transport/tokens.h"
#include "sync/progress.h"

namespace penlark::server {

std::vector<Route> lan_routes(std::shared_ptr<const ServerState> state) {
  std::vector<Route> routes;
  routes.push_back(pair_route(state));
  routes.push_back(login_route(state));
  routes.push_back(disconnect_route(state));
  routes.push_back(sync_prepare_route(state));
  routes.push_back(export_route(state));
  routes.push_back(upload_route(state));
  routes.push_back(progress_route(state));
  routes.push_back(pull_route(state));
  routes.push_back(push_route(state));
  routes.push_back(trigger_pull_route(state));
  routes.push_back(pull_pending_route(state));
  routes.push_back(clear_pull_route(state));
  routes.push_back(register_device_route(state));
  routes.push_back(list_devices_route(state));
  return routes;
}

bool transfer_busy(const ServerState& state) {
  const auto& tracker = *state.config.app.progress;
  if (tracker.transfer_slot_held()) return true;
  auto record = tracker.get();
  if (!record) return false;
  if (record->status != SyncStatus::Preparing && record->status != SyncStatus::InProgress)
    return false;
  // Every transfer holds the slot while it runs; a record without it is a preparation that
  // waits for the phone, and one nobody followed stops blocking after a while.
  auto age = tracker.now() - record->started_at;
  return age < state.config.preparation_lifetime;
}

bool is_ipv4_literal(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool desktop_or_session(const ServerState& state, const Request& request) {
  if (request.from_own_machine) return true;
  auto token = extract_auth_token(request);
  return token && state.config.app.pairing->validate_session_token(*token);
}

}  // namespace penlark::server
