/*
 * Decides whether a request may go on, and words the refusal when it may not. Each function in
 * proof returns either a Found, which is empty when no session is handed on, or a Refusal with
 * status, code and text; the functions in envelope turn that Refusal into a Reply. The proofs keep
 * no state of their own and ask the pairing, device and throttle objects reached through
 * ServerState. Those that read the JSON body need the route to have parsed the matching request
 * type.
 */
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

// Refusal keeps the code as a view, so pass a string literal or something else that outlives the
// reply's making.
Expected<Found, Refusal> refused(http::status status, std::string message,
                                 std::string_view code = {}) {
  return fail(Refusal{status, code, std::move(message)});
}

// Gives the three outcomes of a code check distinct log forms: an error with its quoted reason,
// Ok(true) and Ok(false).
std::string verify_debug(const Expected<bool, std::string>& r) {
  if (!r) return "Err(" + debug_quote(r.error()) + ")";
  return *r ? "Ok(true)" : "Ok(false)";
}

Expected<Found, Refusal> invalid_device_token(std::string message) {
  return refused(http::status::unauthorized, std::move(message), "INVALID_TOKEN");
}

Expected<Found, Refusal> device_mismatch() {
  return refused(http::status::forbidden, "设备ID不匹配", "DEVICE_MISMATCH");
}

}  // namespace

namespace proof {

// An empty Found is still an acceptance: it says only that there is no session for the handler to
// use.
Expected<Found, Refusal> anyone(const ServerState&, const Request&, const JsonBody&) {
  return Found();
}

Expected<Found, Refusal> pairing_code(const ServerState& state, const Request& request,
                                      const JsonBody& body) {
  // std::get throws std::bad_variant_access if the body holds another type, so this proof fits
  // only rows that read a PairingRequest.
  const auto& asked = std::get<PairingRequest>(body);
  auto& pairing = *state.config.app.pairing;
  // "unknown" is not an IPv4 address, so callers without a peer address all share the throttle's
  // one common entry.
  const std::string client_ip = request.peer_ip.value_or("unknown");
  print_line("[DEBUG] pair_endpoint: 收到配对请求, client_ip=" + client_ip);
  // Read once and used for both calls below, so a crowded note names the same code generation that
  // was passed to the throttle.
  const uint64_t generation = pairing.code_generation();
  const auto answer = state.throttle->decide(client_ip, generation);
  if (answer == ThrottleAnswer::kSlowed)
    return refused(http::status::too_many_requests, "配对尝试过于频繁，请稍后再试");
  if (answer == ThrottleAnswer::kCrowded) {
    // Waiting does not help under this code: the desktop's screens say so too.
    pairing.note_pairing_crowded(generation);
    return refused(http::status::too_many_requests, kPairingCrowdedText);
  }
  // Reached only on kCheck, so a slowed or crowded peer learns nothing about its code. The
  // throttle has already counted this try as a failure, even if the code proves right, and this
  // proof does not call record_success itself.
  auto verified = pairing.verify_code(asked.code);
  print_line("[DEBUG] pair_endpoint: verify_code result=" + verify_debug(verified));
  if (!verified) return refused(http::status::bad_request, verified.error());
  if (!*verified) return refused(http::status::bad_request, "配对码无效");
  return Found();
}

Expected<Found, Refusal> token_in_body(const ServerState& state, const Request&,
                                       const JsonBody& body) {
  const auto& asked = std::get<DesktopLoginRequest>(body);
  print_line("=== 收到桌面登录请求 ===");
  print_line(fmt::format("  用户ID: {}", asked.user_info.id));
  print_line("  用户昵称: " + asked.user_info.nickname);
  // The session found here goes on to the handler; the reason for a failure goes both to the error
  // log and into the reply.
  auto found = state.config.app.pairing->validate_session_token(asked.token);
  if (!found) {
    print_error_line("  令牌验证失败: " + found.error());
    return refused(http::status::unauthorized, "令牌验证失败: " + found.error());
  }
  return Found(std::move(*found));
}

// Logged is settled at compile time: with false, say has an empty body and the same checks run
// without printing.
template <bool Logged>
Expected<Found, Refusal> token_in_header(const ServerState& state, const Request& request,
                                         const JsonBody&) {
  auto say = [](const std::string& line) {
    if constexpr (Logged) print_line("[PROGRESS] " + line);
  };
  auto token = extract_auth_token(request);
  if (!token) {
    say("缺少 token");
    return refused(http::status::unauthorized, "缺少认证 token");
  }
  say("获取到 token");
  auto found = state.config.app.pairing->validate_session_token(*token);
  if (!found) {
    say("token 验证失败: " + found.error());
    return refused(http::status::unauthorized, "令牌验证失败: " + found.error());
  }
  say("token 验证成功");
  return Found(std::move(*found));
}
// The template's body is in this source file while the header's rules name both forms, so both
// must be instantiated here or linking fails.
template Expected<Found, Refusal> token_in_header<false>(const ServerState&, const Request&,
                                                         const JsonBody&);
template Expected<Found, Refusal> token_in_header<true>(const ServerState&, const Request&,
                                                        const JsonBody&);

Expected<Found, Refusal> device_session(const ServerState& state, const Request& request,
                                        const JsonBody&) {
  // X-Device-Token wins over the request token. With neither, an empty string goes through the
  // same validation, so a missing token has no refusal text of its own here.
  std::string token =
      device_token_header(request).value_or(extract_auth_token(request).value_or(std::string()));
  auto found = state.config.app.pairing->validate_session_token(token);
  if (!found) return invalid_device_token("无效的设备令牌: " + found.error());
  // A live session is not enough: it must belong to the device named in the path, or one paired
  // device could act for another.
  if (found->device_id != request.device_id) return device_mismatch();
  return Found(std::move(*found));
}

Expected<Found, Refusal> device_token_or_session(const ServerState& state, const Request& request,
                                                 const JsonBody&) {
  auto& pairing = *state.config.app.pairing;
  const std::string& device_id = request.device_id;
  print_line("[PUSH] 收到推送请求 device_id=" + device_id);
  // Once X-Device-Token is present it alone decides; a good request token beside it is not tried.
  if (auto device_token = device_token_header(request)) {
    // A match on the device's own token yields no session, so handlers behind this proof must cope
    // with an empty Found.
    if (state.config.app.devices->verify_device_token(device_id, *device_token)) return Found();
    auto found = pairing.validate_session_token(*device_token);
    // Another device's session in this header gets the same 401 as an invalid one, whereas through
    // the request token below it gets 403 DEVICE_MISMATCH.
    if (!found || found->device_id != device_id)
      return invalid_device_token("无效的设备令牌 (X-Device-Token)");
    return Found(std::move(*found));
  }
  auto token = extract_auth_token(request);
  if (!token) return invalid_device_token("未提供设备令牌");
  auto found = pairing.validate_session_token(*token);
  if (!found) return invalid_device_token("无效的设备令牌 (Bearer): " + found.error());
  if (found->device_id != device_id) return device_mismatch();
  return Found(std::move(*found));
}

Expected<Found, Refusal> desktop_or_session(const ServerState& state, const Request& request,
                                            const JsonBody&) {
  if (request.from_own_machine) return Found();
  auto token = extract_auth_token(request);
  // The session only serves as proof and is dropped, so the handler gets an empty Found here just
  // as for a call from this machine.
  if (token && state.config.app.pairing->validate_session_token(*token)) return Found();
  return refused(http::status::forbidden, kDesktopOnly, "FORBIDDEN");
}

Expected<Found, Refusal> device_address_desktop_or_session(const ServerState& state,
                                                           const Request& request,
                                                           const JsonBody& body) {
  auto device = state.config.app.devices->get_device(request.device_id);
  // An unregistered device, an unknown peer address or a differing address is not refused here but
  // falls through to the desktop or session check.
  if (device && request.peer_ip && device->device_ip == *request.peer_ip) return Found();
  return desktop_or_session(state, request, body);
}

Expected<Found, Refusal> paired_from_here(const ServerState& state, const Request& request,
                                          const JsonBody& body) {
  const auto& asked = std::get<DeviceRegisterRequest>(body);
  const size_t cap = state.config.max_field_bytes;
  // The cap counts bytes, not characters, and a field of exactly that size passes. A Chinese
  // character in UTF-8 usually takes three bytes, so a cap of 30 would hold ten.
  if (asked.device_id.size() > cap || asked.device_name.size() > cap ||
      asked.device_type.size() > cap || (asked.device_ip && asked.device_ip->size() > cap)) {
    return refused(http::status::bad_request, "设备信息过长");
  }
  if (request.peer_ip) {
    for (auto& s : unexpired_sessions_collect(*state.config.app.pairing)) {
      // Both must match: a session the same device opened from another address does not count.
      // Without a peer address nothing can match, and the request is refused.
      if (s.device_id == asked.device_id && s.client_ip == *request.peer_ip)
        return Found(std::move(s));
    }
  }
  return refused(http::status::unauthorized, "设备未配对，请先在 APP 端扫码配对");
}

}  // namespace proof

namespace envelope {

// This form and the map form leave out the refusal's code; only coded sends it, so proofs used
// with coded should set one.
Reply api(Refusal refusal) { return api_failure(refusal.status, std::move(refusal.message)); }
Reply map(Refusal refusal) { return map_failure(refusal.status, std::move(refusal.message)); }
Reply coded(Refusal refusal) {
  return error_code_reply(refusal.status, std::string(refusal.code), std::move(refusal.message));
}

}  // namespace envelope

}  // namespace penlark::lan_routes
