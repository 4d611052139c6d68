#include "lan_routes/callers.h"

#include <fmt/format.h>

#include <variant>

#include "common/debug_text.h"
#include "device_manager/device_manager.h"
#include "lan_routes/replies.h"

namespace penlark::lan_routes {
namespace {

constexpr const char* kDesktopOnly = "仅限本机或已配对的设备访问";

// A phone refused for want of checks under the current code: what gets it paired.
constexpr const char* kPairingCrowdedText =
    "网络中配对尝试过多，此配对码已无法配对：请在电脑上点击\"重新生成\"，用新的配对码再试";

using Failure = Reply (*)(http::status, std::string);

Expected<Found, Reply> refused(Reply reply) { return fail(std::move(reply)); }

std::string verify_debug(const Expected<bool, std::string>& r) {
  if (!r) return "Err(" + debug_quote(r.error()) + ")";
  return *r ? "Ok(true)" : "Ok(false)";
}

Expected<Found, Reply> header_session(const ServerState& state, const Request& request,
                                      Failure failure) {
  auto token = extract_auth_token(request);
  if (!token) return refused(failure(http::status::unauthorized, "缺少认证 token"));
  auto found = state.config.app.pairing->validate_session_token(*token);
  if (!found) return refused(failure(http::status::unauthorized, "令牌验证失败: " + found.error()));
  return Found(std::move(*found));
}

bool from_desktop_or_session(const ServerState& state, const Request& request) {
  if (request.from_own_machine) return true;
  auto token = extract_auth_token(request);
  return token && state.config.app.pairing->validate_session_token(*token);
}

Reply invalid_device_token(std::string message) {
  return error_code_reply(http::status::unauthorized, "INVALID_TOKEN", std::move(message));
}

Reply device_mismatch() {
  return error_code_reply(http::status::forbidden, "DEVICE_MISMATCH", "设备ID不匹配");
}

}  // namespace

Expected<Found, Reply> anyone(const ServerState&, const Request&, const JsonBody&) {
  return Found();
}

Expected<Found, Reply> pairing_code(const ServerState& state, const Request& request,
                                    const JsonBody& body) {
  const auto& asked = std::get<PairingRequest>(body);
  auto& pairing = *state.config.app.pairing;
  const std::string client_ip = request.peer_ip.value_or("unknown");
  print_line("[DEBUG] pair_endpoint: 收到配对请求, client_ip=" + client_ip);
  const uint64_t generation = pairing.code_generation();
  const auto answer = state.throttle->decide(client_ip, generation);
  if (answer == ThrottleAnswer::kSlowed)
    return refused(api_failure(http::status::too_many_requests, "配对尝试过于频繁，请稍后再试"));
  if (answer == ThrottleAnswer::kCrowded) {
    // Waiting does not help under this code: the desktop's screens say so too.
    pairing.note_pairing_crowded(generation);
    return refused(api_failure(http::status::too_many_requests, kPairingCrowdedText));
  }
  auto verified = pairing.verify_code(asked.code);
  print_line("[DEBUG] pair_endpoint: verify_code result=" + verify_debug(verified));
  if (!verified) return refused(api_failure(http::status::bad_request, verified.error()));
  if (!*verified) return refused(api_failure(http::status::bad_request, "配对码无效"));
  return Found();
}

Expected<Found, Reply> session_in_body(const ServerState& state, const Request&,
                                       const JsonBody& body) {
  const auto& asked = std::get<DesktopLoginRequest>(body);
  print_line("=== 收到桌面登录请求 ===");
  print_line(fmt::format("  用户ID: {}", asked.user_info.id));
  print_line("  用户昵称: " + asked.user_info.nickname);
  auto found = state.config.app.pairing->validate_session_token(asked.token);
  if (!found) {
    print_error_line("  令牌验证失败: " + found.error());
    return refused(api_failure(http::status::unauthorized, "令牌验证失败: " + found.error()));
  }
  return Found(std::move(*found));
}

Expected<Found, Reply> session(const ServerState& state, const Request& request, const JsonBody&) {
  return header_session(state, request, api_failure);
}

Expected<Found, Reply> session_map_form(const ServerState& state, const Request& request,
                                        const JsonBody&) {
  return header_session(state, request, map_failure);
}

Expected<Found, Reply> session_logged(const ServerState& state, const Request& request,
                                      const JsonBody&) {
  auto token = extract_auth_token(request);
  if (!token) {
    print_line("[PROGRESS] 缺少 token");
    return refused(api_failure(http::status::unauthorized, "缺少认证 token"));
  }
  print_line("[PROGRESS] 获取到 token");
  auto found = state.config.app.pairing->validate_session_token(*token);
  if (!found) {
    print_line("[PROGRESS] token 验证失败: " + found.error());
    return refused(api_failure(http::status::unauthorized, "令牌验证失败: " + found.error()));
  }
  print_line("[PROGRESS] token 验证成功");
  return Found(std::move(*found));
}

Expected<Found, Reply> device_session(const ServerState& state, const Request& request,
                                      const JsonBody&) {
  std::string token =
      device_token_header(request).value_or(extract_auth_token(request).value_or(std::string()));
  auto found = state.config.app.pairing->validate_session_token(token);
  if (!found) return refused(invalid_device_token("无效的设备令牌: " + found.error()));
  if (found->device_id != request.device_id) return refused(device_mismatch());
  return Found(std::move(*found));
}

Expected<Found, Reply> device_token_or_session(const ServerState& state, const Request& request,
                                               const JsonBody&) {
  auto& pairing = *state.config.app.pairing;
  const std::string& device_id = request.device_id;
  print_line("[PUSH] 收到推送请求 device_id=" + device_id);
  if (auto device_token = device_token_header(request)) {
    if (state.config.app.devices->verify_device_token(device_id, *device_token)) return Found();
    auto found = pairing.validate_session_token(*device_token);
    if (!found || found->device_id != device_id)
      return refused(invalid_device_token("无效的设备令牌 (X-Device-Token)"));
    return Found(std::move(*found));
  }
  auto token = extract_auth_token(request);
  if (!token) return refused(invalid_device_token("未提供设备令牌"));
  auto found = pairing.validate_session_token(*token);
  if (!found) return refused(invalid_device_token("无效的设备令牌 (Bearer): " + found.error()));
  if (found->device_id != device_id) return refused(device_mismatch());
  return Found(std::move(*found));
}

Expected<Found, Reply> desktop_or_session(const ServerState& state, const Request& request,
                                          const JsonBody&) {
  if (!from_desktop_or_session(state, request))
    return refused(api_failure(http::status::forbidden, kDesktopOnly));
  return Found();
}

Expected<Found, Reply> desktop_or_session_coded(const ServerState& state, const Request& request,
                                                const JsonBody&) {
  if (!from_desktop_or_session(state, request))
    return refused(error_code_reply(http::status::forbidden, "FORBIDDEN", kDesktopOnly));
  return Found();
}

Expected<Found, Reply> device_address_desktop_or_session(const ServerState& state,
                                                         const Request& request,
                                                         const JsonBody& body) {
  auto device = state.config.app.devices->get_device(request.device_id);
  if (device && request.peer_ip && device->device_ip == *request.peer_ip) return Found();
  return desktop_or_session_coded(state, request, body);
}

Expected<Found, Reply> paired_from_here(const ServerState& state, const Request& request,
                                        const JsonBody& body) {
  const auto& asked = std::get<DeviceRegisterRequest>(body);
  const size_t cap = state.config.max_field_bytes;
  if (asked.device_id.size() > cap || asked.device_name.size() > cap ||
      asked.device_type.size() > cap || (asked.device_ip && asked.device_ip->size() > cap)) {
    return refused(api_failure(http::status::bad_request, "设备信息过长"));
  }
  if (request.peer_ip) {
    for (auto& s : unexpired_sessions_collect(*state.config.app.pairing)) {
      if (s.device_id == asked.device_id && s.client_ip == *request.peer_ip)
        return Found(std::move(s));
    }
  }
  return refused(api_failure(http::status::unauthorized, "设备未配对，请先在 APP 端扫码配对"));
}

}  // namespace penlark::lan_routes
