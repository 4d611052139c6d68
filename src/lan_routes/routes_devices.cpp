// The device registry's routes: registration, and the desktop's request that a phone push
// its database (prepare, trigger-pull, pull-pending, clear-pull).

#include <fmt/format.h>

#include "common/rfc3339.h"
#include "device_manager/device_manager.h"
#include "lan_routes/replies.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/routes.h"
#include "sync/export.h"
#include "websocket/clients.h"

namespace penlark::lan_routes {
namespace {

// The message holds a direction and a time but no device id. Both callers set the pull-pending
// flag first, and that flag is what ties the request to one phone.
void broadcast_sync_request(const ServerState& state) {
  SyncRequestData data{"to_desktop", rfc3339_utc(state.config.app.clock())};
  websocket_broadcast(*state.config.app.ws_clients, WsMessage::sync_request(std::move(data)));
}

}  // namespace

Reply register_device(const ServerState& state, Request& request, Checked& checked) {
  // std::get throws if the variant holds another type, so the route's row must keep
  // read_device_register_request as its reader.
  const auto& body = std::get<DeviceRegisterRequest>(checked.body);
  // Pulls go to an IPv4 literal only: the phone's own idea when it is one, else the peer.
  std::string ip = body.device_ip && is_ipv4_literal(*body.device_ip)
                       ? *body.device_ip
                       : request.peer_ip.value_or("unknown");
  auto token = state.config.app.devices->register_device(body.device_id, body.device_name, ip);
  if (!token) return api_failure(http::status::bad_request, token.error());
  // The token stands beside "success" and not under "data", which is why api_success is not used
  // here.
  ordered_json reply = ordered_json::object();
  reply["success"] = true;
  reply["device_token"] = *token;
  return json_reply(http::status::ok, reply);
}

// Answers both directions with the size and version of the desktop's database. The summary is read
// before any flag is set, so a failure there leaves no pending request behind.
Reply sync_prepare(const ServerState& state, Request&, Checked& checked) {
  const auto& body = std::get<SyncPrepareRequest>(checked.body);
  const PairingSession& session = checked.session.value();
  auto db = dispatch::store_path(state.config.app);
  if (!db) return api_failure(http::status::internal_server_error, db.error());
  auto summary = sync::read_database_summary(*db);
  if (!summary) {
    return api_failure(http::status::internal_server_error,
                       "获取数据库信息失败: " + summary.error().debug());
  }
  // Import means the phone will send its database here. The flag is raised before the broadcast,
  // so a client that reacts by asking pull-pending at once already finds it set. Export needs only
  // the figures below.
  if (body.direction == SyncDirection::Import) {
    state.config.app.devices->set_pull_pending(session.device_id, true);
    broadcast_sync_request(state);
    record_preparation(state, summary->file_size);
  }
  ordered_json data = ordered_json::object();
  data["database_size"] = summary->file_size;
  data["database_version"] = summary->user_version;
  return api_success(std::move(data));
}

// Moves no data itself: it raises the flag and broadcasts, and the database arrives in a later
// request of the phone. A false result from the registry is answered as an unregistered device,
// before anything is broadcast.
Reply trigger_pull(const ServerState& state, Request& request, Checked&) {
  if (!state.config.app.devices->set_pull_pending(request.device_id, true))
    return error_code_reply(http::status::not_found, "DEVICE_NOT_FOUND", "设备未注册");
  broadcast_sync_request(state);
  return json_reply(http::status::ok, map_object({{"device_id", request.device_id},
                                                  {"message", "已请求APP推送数据"},
                                                  {"success", true}}));
}

// Has no not-found answer, unlike trigger_pull and clear_pull: whatever the registry says for the
// id goes out with "success" true.
Reply pull_pending(const ServerState& state, Request& request, Checked&) {
  bool pending = state.config.app.devices->is_pull_pending(request.device_id);
  return json_reply(
      http::status::ok,
      map_object({{"device_id", request.device_id}, {"pull_pending", pending}, {"success", true}}));
}

Reply clear_pull(const ServerState& state, Request& request, Checked&) {
  auto& devices = *state.config.app.devices;
  if (!devices.set_pull_pending(request.device_id, false))
    return error_code_reply(http::status::not_found, "DEVICE_NOT_FOUND", "设备未注册");
  // Reached only when the registry accepted the id above.
  devices.touch_device(request.device_id);
  return json_reply(http::status::ok,
                    map_object({{"message", "拉取状态已清除"}, {"success", true}}));
}

}  // namespace penlark::lan_routes
