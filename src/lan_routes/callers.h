// Who may call a LAN route: the caller column of the route table. The table runs a row's rule
// before its handler (a JSON row's once its body has been read, a raw or multipart row's on
// the head before any body byte) and a refusal is the route's own reply; the handler gets
// what the rule found.
#pragma once

#include <optional>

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

// Anyone: the route asks no proof (its origins column still limits the pages).
Expected<Found, Reply> anyone(const ServerState& state, const Request& request,
                              const JsonBody& body);

// The body's pairing code, current and unused, within the pairing throttle: 429 while the
// throttle slows or has given up on this code, 400 "配对码无效" or the code's own failure.
Expected<Found, Reply> pairing_code(const ServerState& state, const Request& request,
                                    const JsonBody& body);

// The live session of the body's token: 401 "令牌验证失败: <why>".
Expected<Found, Reply> session_in_body(const ServerState& state, const Request& request,
                                       const JsonBody& body);

// The live session of the request's token (Authorization "Bearer …", else X-Auth-Token):
// 401 "缺少认证 token" without one, "令牌验证失败: <why>" otherwise; in the {success, error}
// form, or the map form {error, success} (`session_map_form`). `session_logged` logs each step
// as the progress route does.
Expected<Found, Reply> session(const ServerState& state, const Request& request,
                               const JsonBody& body);
Expected<Found, Reply> session_map_form(const ServerState& state, const Request& request,
                                        const JsonBody& body);
Expected<Found, Reply> session_logged(const ServerState& state, const Request& request,
                                      const JsonBody& body);

// A live session of the path's device, its token in X-Device-Token else the request token:
// 401 INVALID_TOKEN "无效的设备令牌: <why>", 403 DEVICE_MISMATCH for another device's.
Expected<Found, Reply> device_session(const ServerState& state, const Request& request,
                                      const JsonBody& body);

// The path's device token, or a live session of that device (in X-Device-Token or as the
// request token): 401 INVALID_TOKEN, 403 DEVICE_MISMATCH.
Expected<Found, Reply> device_token_or_session(const ServerState& state, const Request& request,
                                               const JsonBody& body);

// This machine, or a live session: 403 "仅限本机或已配对的设备访问", in the {success, error}
// form or as the FORBIDDEN code (`desktop_or_session_coded`).
Expected<Found, Reply> desktop_or_session(const ServerState& state, const Request& request,
                                          const JsonBody& body);
Expected<Found, Reply> desktop_or_session_coded(const ServerState& state, const Request& request,
                                                const JsonBody& body);

// The path's registered device from its own address, or as desktop_or_session_coded.
Expected<Found, Reply> device_address_desktop_or_session(const ServerState& state,
                                                         const Request& request,
                                                         const JsonBody& body);

// A live pairing session of the body's device, opened from the caller's address: 401
// "设备未配对，请先在 APP 端扫码配对"; fields over the configured size are refused first (400
// "设备信息过长"), before they are looked up.
Expected<Found, Reply> paired_from_here(const ServerState& state, const Request& request,
                                        const JsonBody& body);

}  // namespace penlark::lan_routes
