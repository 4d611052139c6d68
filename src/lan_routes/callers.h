// Who may call a LAN route: the caller column of the route table. The table runs a row's rule
// before its handler (a JSON row's once its body has been read, a raw or multipart row's on
// the head before any body byte) and a refusal is the route's own reply; the handler gets
// what the rule found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/server_state.h"
#include "lan_routes/transfer_lease.h"

namespace penlark::lan_routes {

// The caller's session, for the rules that find one.
using Found = std::optional<PairingSession>;
using CallerCheck = Expected<Found, Reply> (*)(const ServerState& state, const Request& request,
                                               const JsonBody& body);

// A row's caller column. It has no default, so a row cannot leave it out.
struct CallerRule {
  CallerCheck check;
  constexpr CallerRule(CallerCheck rule) : check(rule) {}  // NOLINT(google-explicit-constructor)
};

// What a handler starts from: its JSON body as read (std::monostate for the other rows), what
// its caller rule found (nothing for the rows checked on the head) and, for a transfer row,
// the transfer its row took (the handler may keep it: a push hands it to its import).
struct Checked {
  JsonBody body;
  Found session;
  std::optional<Transfer> transfer;
};

// A rule is a proof the caller must give and the envelope its refusal goes out in, apart: the
// same proof serves routes whose replies have different forms.

// A refusal as the proof words it: the status, the code the coded envelope names it by (the
// proofs that are only ever sent in the other forms leave it empty) and the text.
struct Refusal {
  http::status status;
  std::string_view code;
  std::string message;
};
using Proof = Expected<Found, Refusal> (*)(const ServerState& state, const Request& request,
                                           const JsonBody& body);
using Envelope = Reply (*)(Refusal refusal);

namespace proof {

// Anyone: the route asks no proof (its origins column still limits the pages).
Expected<Found, Refusal> anyone(const ServerState& state, const Request& request,
                                const JsonBody& body);
// The body's pairing code, current and unused, within the pairing throttle: 429 while the
// throttle slows or has given up on this code, 400 "配对码无效" or the code's own failure.
Expected<Found, Refusal> pairing_code(const ServerState& state, const Request& request,
                                      const JsonBody& body);
// The live session of the body's token: 401 "令牌验证失败: <why>".
Expected<Found, Refusal> token_in_body(const ServerState& state, const Request& request,
                                       const JsonBody& body);
// The live session of the request's token (Authorization "Bearer …", else X-Auth-Token):
// 401 "缺少认证 token" without one, "令牌验证失败: <why>" otherwise. Logged: each step
// printed as the progress route does.
template <bool Logged>
Expected<Found, Refusal> token_in_header(const ServerState& state, const Request& request,
                                         const JsonBody& body);
// A live session of the path's device, its token in X-Device-Token else the request token:
// 401 INVALID_TOKEN "无效的设备令牌: <why>", 403 DEVICE_MISMATCH for another device's.
Expected<Found, Refusal> device_session(const ServerState& state, const Request& request,
                                        const JsonBody& body);
// The path's device token, or a live session of that device (in X-Device-Token or as the
// request token): 401 INVALID_TOKEN, 403 DEVICE_MISMATCH.
Expected<Found, Refusal> device_token_or_session(const ServerState& state, const Request& request,
                                                 const JsonBody& body);
// This machine, or a live session: 403 FORBIDDEN "仅限本机或已配对的设备访问".
Expected<Found, Refusal> desktop_or_session(const ServerState& state, const Request& request,
                                            const JsonBody& body);
// The path's registered device from its own address, or as desktop_or_session.
Expected<Found, Refusal> device_address_desktop_or_session(const ServerState& state,
                                                           const Request& request,
                                                           const JsonBody& body);
// A live pairing session of the body's device, opened from the caller's address: 401
// "设备未配对，请先在 APP 端扫码配对"; fields over the configured size are refused first (400
// "设备信息过长"), before they are looked up.
Expected<Found, Refusal> paired_from_here(const ServerState& state, const Request& request,
                                          const JsonBody& body);

}  // namespace proof

namespace envelope {

// {success, error}, {error, success} (the export and upload routes' map form) and the
// ErrorCodeReply {code, message, success}.
Reply api(Refusal refusal);
Reply map(Refusal refusal);
Reply coded(Refusal refusal);

}  // namespace envelope

// The proof, its refusal in the envelope.
template <Proof P, Envelope E>
Expected<Found, Reply> enveloped(const ServerState& state, const Request& request,
                                 const JsonBody& body) {
  auto found = P(state, request, body);
  if (!found) return fail(E(std::move(found).error()));
  return std::move(*found);
}

// The rules the route table names.
inline constexpr CallerRule anyone = enveloped<proof::anyone, envelope::api>;
inline constexpr CallerRule pairing_code = enveloped<proof::pairing_code, envelope::api>;
inline constexpr CallerRule session_in_body = enveloped<proof::token_in_body, envelope::api>;
inline constexpr CallerRule session = enveloped<proof::token_in_header<false>, envelope::api>;
inline constexpr CallerRule session_map_form =
    enveloped<proof::token_in_header<false>, envelope::map>;
inline constexpr CallerRule session_logged = enveloped<proof::token_in_header<true>, envelope::api>;
inline constexpr CallerRule device_session = enveloped<proof::device_session, envelope::coded>;
inline constexpr CallerRule device_token_or_session =
    enveloped<proof::device_token_or_session, envelope::coded>;
inline constexpr CallerRule desktop_or_session =
    enveloped<proof::desktop_or_session, envelope::api>;
inline constexpr CallerRule desktop_or_session_coded =
    enveloped<proof::desktop_or_session, envelope::coded>;
inline constexpr CallerRule device_address_desktop_or_session =
    enveloped<proof::device_address_desktop_or_session, envelope::coded>;
inline constexpr CallerRule paired_from_here = enveloped<proof::paired_from_here, envelope::api>;

}  // namespace penlark::lan_routes
