// Pairing, phone-assisted sign-in, disconnect and the list of paired phones.
#include <fmt/format.h>

#include "common/debug_text.h"
#include "common/rfc3339.h"
#include "lan_routes/replies.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/routes.h"
#include "lan_transport/tokens.h"
#include "storage/user_storage.h"
#include "websocket/clients.h"

namespace penlark::lan_routes {
namespace {

std::string verify_debug(const Expected<bool, std::string>& r) {
  if (!r) return "Err(" + debug_quote(r.error()) + ")";
  return *r ? "Ok(true)" : "Ok(false)";
}

// A phone refused for want of checks under the current code: what gets it paired.
constexpr const char* kPairingCrowdedText =
    "网络中配对尝试过多，此配对码已无法配对：请在电脑上点击\"重新生成\"，用新的配对码再试";

}  // namespace

Reply pair_phone(const ServerState& state, Request& request) {
  auto body = read_pairing_request(request.body);
  if (!body) return json_body_refusal(body.error());
  auto& pairing = *state.config.app.pairing;
  const std::string client_ip = request.peer_ip.value_or("unknown");
  print_line("[DEBUG] pair_endpoint: 收到配对请求, client_ip=" + client_ip);
  const uint64_t generation = pairing.code_generation();
  const auto answer = state.throttle->decide(client_ip, generation);
  if (answer == ThrottleAnswer::kSlowed)
    return api_failure(http::status::too_many_requests, "配对尝试过于频繁，请稍后再试");
  if (answer == ThrottleAnswer::kCrowded) {
    // Waiting does not help under this code: the desktop's screens say so too.
    pairing.note_pairing_crowded(generation);
    return api_failure(http::status::too_many_requests, kPairingCrowdedText);
  }
  auto verified = pairing.verify_code(body->code);
  print_line("[DEBUG] pair_endpoint: verify_code result=" + verify_debug(verified));
  if (!verified) return api_failure(http::status::bad_request, verified.error());
  if (!*verified) return api_failure(http::status::bad_request, "配对码无效");
  auto session = pairing.create_session(body->code, body->device_name, body->device_id, client_ip,
                                        SessionType::Sync);
  if (!session) {
    print_line("[DEBUG] pair_endpoint: create_session 失败, error=" + session.error());
    return api_failure(http::status::bad_request, "创建会话失败: " + session.error());
  }
  state.throttle->record_success(client_ip);
  print_line("[DEBUG] pair_endpoint: create_session 成功");
  ordered_json data = ordered_json::object();
  data["token"] = session->token;
  data["expires_at"] = rfc3339_utc(session->expires_at);
  data["desktop_name"] = state.config.desktop_name;
  return api_success(std::move(data));
}

Reply sign_in(const ServerState& state, Request& request) {
  auto body = read_desktop_login_request(request.body);
  if (!body) return json_body_refusal(body.error());
  const auto& user = body->user_info;
  auto& pairing = *state.config.app.pairing;
  print_line("=== 收到桌面登录请求 ===");
  print_line(fmt::format("  用户ID: {}", user.id));
  print_line("  用户昵称: " + user.nickname);
  auto session = pairing.validate_session_token(body->token);
  if (!session) {
    print_error_line("  令牌验证失败: " + session.error());
    return api_failure(http::status::unauthorized, "令牌验证失败: " + session.error());
  }
  // One user per pairing session: the same sign-in may be repeated, another user may not
  // take over a session someone already signed in through.
  if (session->user_info && session->user_info->id != user.id) {
    return api_failure(http::status::forbidden, "该配对会话已登录其他用户，请重新配对");
  }
  print_line("  令牌验证成功");
  print_line("  设备名称: " + session->device_name);
  print_line("  设备ID: " + session->device_id);

  storage::StoredUserInfo record;
  record.id = user.id;
  record.nickname = user.nickname;
  record.avatar = user.avatar;
  record.gender = user.gender;
  record.status = user.status;
  record.login_time = rfc3339_utc(state.config.clock());
  record.device_info = storage::DeviceInfo{session->device_name, session->device_id};
  record.jwt_token = body->jwt_token;
  record.session_token = session->token;

  if (auto set = pairing.set_session_user_info(body->token, record); !set)
    print_error_line("设置会话用户信息失败: " + set.error());

  std::filesystem::path path;
  if (state.config.user_file) {
    path = *state.config.user_file;
  } else {
    auto found = storage::user_config_file_path();
    if (!found)
      return text_reply(http::status::internal_server_error, "创建存储失败: " + found.error());
    path = *found;
  }
  if (auto saved = storage::user_storage_save(path, record); !saved) {
    return api_failure(http::status::internal_server_error, "存储用户信息失败: " + saved.error());
  }

  LoginSuccessData data;
  data.user = user;
  data.device = fmt::format("{} ({})", session->device_name, session->device_id);
  data.timestamp = rfc3339_utc(state.config.clock());
  auto& clients = *state.config.app.ws_clients;
  print_line("=== 广播 WebSocket 登录成功消息 ===");
  print_line(fmt::format("  客户端数: {}", websocket_client_count(clients)));
  websocket_broadcast(clients, WsMessage::login_success(std::move(data)));
  print_line("  广播完成");
  return api_success();
}

Reply disconnect(const ServerState& state, Request& request) {
  auto opened = json_body_and_session(state, request, read_disconnect_request, api_failure);
  if (!opened) return std::move(opened).error();
  const auto& [body, session] = *opened;
  if (session.device_id != body.device_id)
    return api_failure(http::status::bad_request, "设备ID不匹配");
  state.config.app.pairing->remove_session(session.token);
  return api_success();
}

Reply list_devices(const ServerState& state, Request& request) {
  if (!desktop_or_session(state, request))
    return api_failure(http::status::forbidden, "仅限本机或已配对的设备访问");
  ordered_json devices = ordered_json::array();
  for (const auto& session : pairing_state_get_paired_device(*state.config.app.pairing)) {
    ordered_json d = ordered_json::object();
    d["device_id"] = session.device_id;
    d["device_name"] = session.device_name;
    d["ip"] = session.client_ip;
    d["connected_at"] = rfc3339_utc(session.created_at);
    d["last_sync_at"] = nullptr;
    devices.push_back(std::move(d));
  }
  ordered_json body = ordered_json::object();
  body["success"] = true;
  body["devices"] = std::move(devices);
  return json_reply(http::status::ok, body);
}

}  // namespace penlark::lan_routes
