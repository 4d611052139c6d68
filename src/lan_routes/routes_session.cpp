// Pairing, phone-assisted sign-in, disconnect and the list of paired phones.
#include <fmt/format.h>

#include "common/rfc3339.h"
#include "lan_routes/replies.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/routes.h"
#include "storage/user_storage.h"
#include "websocket/clients.h"

namespace penlark::lan_routes {

Reply pair_phone(const ServerState& state, Request& request, Checked& checked) {
  const auto& body = std::get<PairingRequest>(checked.body);
  auto& pairing = *state.config.app.pairing;
  // The same text goes to the session and to the throttle. Peers without a known address all share
  // the entry "unknown".
  const std::string client_ip = request.peer_ip.value_or("unknown");
  auto session = pairing.create_session(body.code, body.device_name, body.device_id, client_ip,
                                        SessionType::Sync);
  if (!session) {
    print_line("[DEBUG] pair_endpoint: create_session 失败, error=" + session.error());
    return api_failure(http::status::bad_request, "创建会话失败: " + session.error());
  }
  // Success is recorded only once a session exists, so a code that passed the caller check but got
  // no session does not count as one.
  state.throttle->record_success(client_ip);
  print_line("[DEBUG] pair_endpoint: create_session 成功");
  ordered_json data = ordered_json::object();
  data["token"] = session->token;
  data["expires_at"] = rfc3339_utc(session->expires_at);
  data["desktop_name"] = state.config.desktop_name;
  return api_success(std::move(data));
}

// Stores the user in the session, then in the user file, and then tells the WebSocket clients. The
// session in checked was found by the row's caller check; value() throws if that rule ever stops
// supplying one.
Reply sign_in(const ServerState& state, Request&, Checked& checked) {
  const auto& body = std::get<DesktopLoginRequest>(checked.body);
  const auto& user = body.user_info;
  const PairingSession& session = checked.session.value();
  auto& pairing = *state.config.app.pairing;
  // One user per pairing session: the same sign-in may be repeated, another user may not
  // take over a session someone already signed in through.
  if (session.user_info && session.user_info->id != user.id) {
    return api_failure(http::status::forbidden, "该配对会话已登录其他用户，请重新配对");
  }
  print_line("  令牌验证成功");
  print_line("  设备名称: " + session.device_name);
  print_line("  设备ID: " + session.device_id);

  storage::StoredUserInfo record;
  record.id = user.id;
  record.nickname = user.nickname;
  record.avatar = user.avatar;
  record.gender = user.gender;
  record.status = user.status;
  record.login_time = rfc3339_utc(state.config.app.clock());
  record.device_info = storage::DeviceInfo{session.device_name, session.device_id};
  record.jwt_token = body.jwt_token;
  record.session_token = session.token;

  // A failure here is only logged; the sign-in goes on to the file and the broadcast.
  if (auto set = pairing.set_session_user_info(body.token, record); !set)
    print_error_line("设置会话用户信息失败: " + set.error());

  std::filesystem::path path;
  // A configured file wins over the default path, which is looked up only when none is set.
  if (state.config.user_file) {
    path = *state.config.user_file;
  } else {
    // Without a path the answer is plain text, unlike the JSON failures around it.
    auto found = storage::user_config_file_path();
    if (!found)
      return text_reply(http::status::internal_server_error, "创建存储失败: " + found.error());
    path = *found;
  }
  // Saving comes before the broadcast, so clients hear of a sign-in only when its record was
  // stored. If saving fails, the session may already hold this user; the same user can still try
  // again, because the check above compares ids.
  if (auto saved = storage::user_storage_save(path, record); !saved) {
    return api_failure(http::status::internal_server_error, "存储用户信息失败: " + saved.error());
  }

  LoginSuccessData data;
  data.user = user;
  data.device = fmt::format("{} ({})", session.device_name, session.device_id);
  // The clock is read a second time, so this can be later than the login_time in the record.
  data.timestamp = rfc3339_utc(state.config.app.clock());
  auto& clients = *state.config.app.ws_clients;
  print_line("=== 广播 WebSocket 登录成功消息 ===");
  print_line(fmt::format("  客户端数: {}", websocket_client_count(clients)));
  websocket_broadcast(clients, WsMessage::login_success(std::move(data)));
  print_line("  广播完成");
  return api_success();
}

Reply disconnect(const ServerState& state, Request&, Checked& checked) {
  const auto& body = std::get<DisconnectRequest>(checked.body);
  const PairingSession& session = checked.session.value();
  // A valid session is not enough: the body must also name that session's own device. On a
  // mismatch the session stays in place.
  if (session.device_id != body.device_id)
    return api_failure(http::status::bad_request, "设备ID不匹配");
  state.config.app.pairing->remove_session(session.token);
  return api_success();
}

// Lists the pairing sessions, not the device registry that register_device fills, so a device can
// be in one and not in the other.
Reply list_devices(const ServerState& state, Request&, Checked&) {
  ordered_json devices = ordered_json::array();
  for (const auto& session : pairing_state_get_paired_device(*state.config.app.pairing)) {
    ordered_json d = ordered_json::object();
    d["device_id"] = session.device_id;
    d["device_name"] = session.device_name;
    d["ip"] = session.client_ip;
    d["connected_at"] = rfc3339_utc(session.created_at);
    // Written as null for every entry, so the member is present but carries no time.
    d["last_sync_at"] = nullptr;
    devices.push_back(std::move(d));
  }
  // "devices" stands at the top level beside "success", so the body is built here and not by
  // api_success, which would put it under "data".
  ordered_json body = ordered_json::object();
  body["success"] = true;
  body["devices"] = std::move(devices);
  return json_reply(http::status::ok, body);
}

}  // namespace penlark::lan_routes
