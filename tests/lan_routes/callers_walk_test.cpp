// Every row of the LAN route table with every kind of caller: none, a stranger (another
// address, nothing to show), a token nobody issued, a live session of another device, the
// phone's own session once expired, and the right one (the session, the device token, the
// current pairing code or the paired phone's address, as the route wants). Each refusal's
// status and words, written out row by row as the phone and the desktop's page read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/json.h"
#include "lan_routes/lan_fixture.h"

namespace penlark::testing {
namespace {

// The order matters: the walk casts 0 to 5 to this type and uses the same number to index `names`
// and each row's answers, so a change here must be made in all three.
enum class Caller { kNone, kStranger, kWrongToken, kOtherDevice, kExpired, kRight };

// The phone, paired and registered, and another paired device. The phone's session expires
// when the clock is moved past its life.
struct Callers {
  // Members are initialised in declaration order. `lan` must come first because the lines below
  // call it, and `session` must exist before register_phone writes to it through the pointer.
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("phone", &session);
  std::string other = lan.pair("other", "127.0.0.3");

  // What the caller brings: nothing, a token nobody issued, the other device's session, the
  // phone's session (the clock moved past its life), or `right`.
  std::string token(Caller caller, const std::string& right) {
    switch (caller) {
      case Caller::kNone:
      case Caller::kStranger:
        return "";
      case Caller::kWrongToken:
        return "not-a-token";
      case Caller::kOtherDevice:
        return other;
      case Caller::kExpired:
        // This moves the clock of the whole fixture forward by 61 minutes, 3,660,000 ms, and does
        // not move it back. Anything that must be issued before the expiry has to be made before
        // token() is called.
        lan.clock_offset_ms = 61 * 60 * 1000;
        return session;
      case Caller::kRight:
        return right;
    }
    return "";
  }

  // The call from the phone's address, or a stranger's (127.0.0.9).
  HttpReply send(HttpCall call, Caller caller) {
    // Only the stranger has a different address. The callers with no token, a wrong token or
    // another device's session all call from the phone's address, so a route that goes by address
    // alone will accept them.
    call.bind_address = caller == Caller::kStranger ? "127.0.0.9" : kPhoneAddress;
    return http_send(lan.port, call);
  }
};

// The token in the header the route reads: Authorization, or X-Device-Token.
HttpCall with_token(HttpCall call, const std::string& token, bool device_header = false) {
  // With no token the header is left out entirely, so the caller tests a missing header and not an
  // empty one.
  if (token.empty()) return call;
  if (device_header) return std::move(call.with("X-Device-Token", token));
  return bearer(call, token);
}

// The code is the caller's proof here; expired: the current code once its life has passed.
HttpCall pair_call(Callers& c, Caller k) {
  // The code is made first, because token() may move the clock; made afterwards, it would still be
  // fresh in the expired case.
  std::string current = c.lan.pairing->generate_new_code();
  std::string code = c.token(k, current);
  // For the expired caller token() returns the phone's session, which is no pairing code, so the
  // real code is put back and the refusal reads "expired" instead of "invalid". The other device's
  // session is sent as it is and counts as an invalid code.
  if (k == Caller::kExpired) code = current;
  // The id "tablet" is used by neither of the devices already paired.
  return json_call("/pair",
                   json{{"code", code}, {"device_name", "Pixel"}, {"device_id", "tablet"}}.dump());
}

HttpCall login_call(Callers& c, Caller k) {
  // The token travels in the body here, so a caller without one sends an empty string and is told
  // that the token is invalid, not that it is missing.
  return json_call(
      "/login",
      json{{"token", c.token(k, c.session)},
           {"user_info",
            {{"id", 7}, {"nickname", "作者"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
          .dump());
}

// The device names itself; the server knows it by its pairing from this address.
HttpCall register_call(Callers& c, Caller k) {
  // This route has no token, so the claimed id is what varies. "other" is a paired device, but not
  // from the phone's address, and is refused like an unknown one.
  std::string id = k == Caller::kOtherDevice ? "other" : c.token(k, "phone");
  // The expired caller claims the right id; token() has already moved the clock, so it is the age
  // of the pairing that gets it refused.
  if (k == Caller::kExpired) id = "phone";
  return json_call(
      "/device/register",
      json{{"device_id", id}, {"device_name", "Pixel"}, {"device_type", "android"}}.dump());
}

HttpCall upload_call(Callers& c, Caller k) {
  HttpCall call{"POST", "/sync/database/import"};
  call.with("Content-Type", "multipart/form-data; boundary=b");
  // The multipart body is written by hand: the boundary "b" from the header appears as --b at the
  // start and --b-- at the end, and an empty line separates the part's headers from the store's
  // bytes.
  call.body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.db\"\r\n\r\n" +
              store_with_book(c.lan.store, "上传") + "\r\n--b--\r\n";
  return with_token(call, c.token(k, c.session));
}

HttpCall push_call(Callers& c, Caller k) {
  HttpCall call{"POST", "/sync/push/phone"};
  call.with("Content-Type", "application/octet-stream");
  call.body = store_with_book(c.lan.store, "推送");
  // The right caller shows the device token here, while the expired and other-device callers put a
  // session in the same header. That is why the expired row expects the words for an invalid token
  // and not for an expired one.
  return with_token(call, c.token(k, c.device_token), true);
}

// A status and, for a refusal, its body word for word (what is served varies: times, bytes).
struct Answer {
  int status;
  // An empty text means that only the status is compared.
  const char* body;
};

TEST(CallersWalk, EveryRouteRefusesEachWrongCallerInItsOwnWords) {
  const char* names[] = {"none", "stranger", "wrong token", "other device", "expired", "right"};
  struct Row {
    const char* route;
    // The callable gets the fixture as well as the caller, because building a request may issue a
    // code or move the clock.
    std::function<HttpCall(Callers&, Caller)> call;
    Answer answers[6];  // by caller, in the order of `names`
  } rows[] = {
      {"/pair",
       pair_call,
       {{400, R"~({"success":false,"error":"配对码无效"})~"},
        {400, R"~({"success":false,"error":"配对码无效"})~"},
        {400, R"~({"success":false,"error":"配对码无效"})~"},
        {400, R"~({"success":false,"error":"配对码无效"})~"},
        {400, R"~({"success":false,"error":"配对码已过期"})~"},
        {200, ""}}},
      {"/login",
       login_call,
       {{401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {200, ""},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/disconnect",
       [](Callers& c, Caller k) {
         // The body always names "phone". The other device's session is valid, so it passes the
         // token check and fails on the id instead, with 400 rather than 401.
         return with_token(json_call("/disconnect", R"({"device_id":"phone"})"),
                           c.token(k, c.session));
       },
       {{401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {400, R"~({"success":false,"error":"设备ID不匹配"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/sync/prepare",
       [](Callers& c, Caller k) {
         // The request names no device, so a live session of either device is enough.
         return with_token(json_call("/sync/prepare", R"({"direction":"export"})"),
                           c.token(k, c.session));
       },
       {{401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {200, ""},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/sync/database/export",
       [](Callers& c, Caller k) {
         // The refusals here have "error" before "success", the reverse of the routes above.
         // Bodies are compared as text, so that order is part of what is checked.
         return with_token(json_call("/sync/database/export", "{}"), c.token(k, c.session));
       },
       {{401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"令牌验证失败: 无效的令牌","success":false})~"},
        {200, ""},
        {401, R"~({"error":"令牌验证失败: 会话已过期","success":false})~"},
        {200, ""}}},
      {"/sync/database/import",
       upload_call,
       {{401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"令牌验证失败: 无效的令牌","success":false})~"},
        {200, ""},
        {401, R"~({"error":"令牌验证失败: 会话已过期","success":false})~"},
        {200, ""}}},
      {"/sync/progress",
       [](Callers& c, Caller k) {
         return with_token(HttpCall{"GET", "/sync/progress"}, c.token(k, c.session));
       },
       {{401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {200, ""},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/sync/pull/phone",
       [](Callers& c, Caller k) {
         // The path names the phone, so another device's valid session gets 403, while a missing
         // token is worded as an invalid one. The right caller is expected to get 502, which still
         // shows it got past the 401 and 403 refusals.
         return with_token(HttpCall{"GET", "/sync/pull/phone"}, c.token(k, c.session));
       },
       {{401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})~"},
        {401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})~"},
        {401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})~"},
        {403, R"~({"code":"DEVICE_MISMATCH","message":"设备ID不匹配","success":false})~"},
        {401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌: 会话已过期","success":false})~"},
        {502, ""}}},
      {"/sync/push/phone",
       push_call,
       {{401, R"~({"code":"INVALID_TOKEN","message":"未提供设备令牌","success":false})~"},
        {401, R"~({"code":"INVALID_TOKEN","message":"未提供设备令牌","success":false})~"},
        {401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌 (X-Device-Token)","success":false})~"},
        {401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌 (X-Device-Token)","success":false})~"},
        {401,
         R"~({"code":"INVALID_TOKEN","message":"无效的设备令牌 (X-Device-Token)","success":false})~"},
        {200, ""}}},
      {"/sync/trigger-pull/phone",
       [](Callers& c, Caller k) {
         // Calling from the phone's address is not enough: without a live session the answer is
         // 403, even for the caller with no token at all. The other device's live session is
         // accepted, although the path names the phone.
         return with_token(HttpCall{"POST", "/sync/trigger-pull/phone"}, c.token(k, c.session));
       },
       {{403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {200, ""},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {200, ""}}},
      {"/sync/pull-pending/phone",
       [](Callers& c, Caller k) {
         // The answer does not depend on the caller. Since nothing in it varies, the body is
         // compared even for status 200.
         return with_token(HttpCall{"GET", "/sync/pull-pending/phone"}, c.token(k, c.session));
       },
       {{200, R"~({"device_id":"phone","pull_pending":false,"success":true})~"},
        {200, R"~({"device_id":"phone","pull_pending":false,"success":true})~"},
        {200, R"~({"device_id":"phone","pull_pending":false,"success":true})~"},
        {200, R"~({"device_id":"phone","pull_pending":false,"success":true})~"},
        {200, R"~({"device_id":"phone","pull_pending":false,"success":true})~"},
        {200, R"~({"device_id":"phone","pull_pending":false,"success":true})~"}}},
      {"/sync/clear-pull/phone",
       [](Callers& c, Caller k) {
         // Here the address decides: only the stranger is refused, and a wrong or expired token
         // does no harm to a call from the phone's address. Compare the trigger-pull row, where
         // the same callers get 403.
         return with_token(HttpCall{"POST", "/sync/clear-pull/phone"}, c.token(k, c.session));
       },
       {{200, ""},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {200, ""},
        {200, ""},
        {200, ""},
        {200, ""}}},
      {"/device/register",
       register_call,
       {{401, R"~({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})~"},
        {401, R"~({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})~"},
        {401, R"~({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})~"},
        {401, R"~({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})~"},
        {401, R"~({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})~"},
        {200, ""}}},
      {"/devices",
       [](Callers& c, Caller k) {
         // The same callers pass as for trigger-pull, but the refusal has the shorter form without
         // a code.
         return with_token(HttpCall{"GET", "/devices"}, c.token(k, c.session));
       },
       {{403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {200, ""},
        {403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {200, ""}}},
  };
  for (const Row& row : rows) {
    for (int k = 0; k < 6; ++k) {
      // Each of the 14 routes times 6 callers gets its own fixture, because a case can move the
      // clock, pair a device or end a session, and the next one must not see that.
      Callers c;
      const auto caller = static_cast<Caller>(k);
      // The request is built completely before send runs, so for the expired caller the clock has
      // already moved when the server sees the call.
      auto reply = c.send(row.call(c, caller), caller);
      const Answer& want = row.answers[k];
      // A mismatch is recorded with the route and the caller's name, and the walk goes on, so one
      // run shows all the wrong rows.
      EXPECT_EQ(reply.status, want.status) << row.route << ", " << names[k] << ": " << reply.body;
      if (*want.body) {
        EXPECT_EQ(reply.body, want.body) << row.route << ", " << names[k];
      }
      // Work started by the request has to finish before the fixture is destroyed at the end of
      // this pass. If it does not, the walk stops here.
      ASSERT_TRUE(c.lan.wait_until_idle());
    }
  }
}

}  // namespace
}  // namespace penlark::testing
