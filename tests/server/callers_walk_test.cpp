// Every LAN route whose caller proves itself by a token, with every kind of caller: none, a
// stranger (another address, no token), a token nobody issued, a live session of another
// device, the phone's own session once expired, and the right one. Each refusal's status and
// words, written out row by row as the phone and the desktop's page read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/json.h"
#include "server/lan_fixture.h"

namespace penlark::testing {
namespace {

// The order is shared with `names` and with the answers of each row, since the test casts 0 to 5
// to this type. A new kind has to be added in all three places and to the loop's bound.
enum class Caller { kNone, kStranger, kWrongToken, kOtherDevice, kExpired, kRight };

// The phone, paired and registered, and another paired device. The phone's session expires
// when the clock is moved past its life.
struct Callers {
  // The order of these members matters: register_phone() is called on lan and writes through a
  // pointer to session, so both must be constructed before device_token is initialised.
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("phone", &session);
  // Paired from an address of its own, though send() later uses its token from the phone's
  // address, so only the token sets this caller apart.
  std::string other = lan.pair("other", "127.0.0.3");

  // The call from the phone's address (a stranger's: 127.0.0.9) with the caller's token in
  // the header the route reads (`device_header`: X-Device-Token, else Authorization).
  HttpReply send(HttpCall call, Caller caller, bool device_header = false) {
    std::string token;
    switch (caller) {
      case Caller::kNone:
      // Neither sends a token; they differ only in the address chosen further down.
      case Caller::kStranger:
        break;
      case Caller::kWrongToken:
        token = "not-a-token";
        break;
      case Caller::kOtherDevice:
        token = other;
        break;
      case Caller::kExpired:
        // 61 minutes in milliseconds, 3660000, set before the request goes out. The shift stays in
        // this fixture, so the right caller could not be tried on it afterwards.
        lan.clock_offset_ms = 61 * 60 * 1000;
        token = session;
        break;
      case Caller::kRight:
        // The phone holds two tokens, and a route accepts the one that belongs to the header it
        // reads. The other kinds send the same token under either header, so the push route sees
        // sessions where it wants a device token.
        token = device_header ? device_token : session;
        break;
    }
    // Without a token the header is left out altogether instead of being sent empty.
    if (!token.empty()) {
      if (device_header) {
        call.with("X-Device-Token", token);
      } else {
        call = bearer(call, token);
      }
    }
    // Binds the client's end of the connection, which is the address the server sees. Loopback
    // covers all of 127.x.x.x, so one machine can play several devices.
    call.bind_address = caller == Caller::kStranger ? "127.0.0.9" : kPhoneAddress;
    return http_send(lan.port, call);
  }
};

HttpCall upload_call(Callers& c) {
  HttpCall call{"POST", "/sync/database/import"};
  call.with("Content-Type", "multipart/form-data; boundary=b");
  // The blank line ends the part's headers, and the line break before the closing boundary belongs
  // to the boundary, not to the file. Losing either would change the uploaded bytes.
  call.body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.db\"\r\n\r\n" +
              store_with_book(c.lan.store, "上传") + "\r\n--b--\r\n";
  return call;
}

HttpCall push_call(Callers& c) {
  HttpCall call{"POST", "/sync/push/phone"};
  call.with("Content-Type", "application/octet-stream");
  // Here the store's bytes are the whole body, with no multipart wrapping.
  call.body = store_with_book(c.lan.store, "推送");
  return call;
}

// A status and, for a refusal, its body word for word (what is served varies: times, bytes).
struct Answer {
  int status;
  // An empty string means the body is not compared, only the status.
  const char* body;
};

TEST(CallersWalk, EveryRouteWithATokenRefusesEachWrongCallerInItsOwnWords) {
  const char* names[] = {"none", "stranger", "wrong token", "other device", "expired", "right"};
  struct Row {
    const char* route;
    // Builds the request from the fixture in use, because the upload and the push need its store.
    std::function<HttpCall(Callers&)> call;
    // True only for the push row; the others read Authorization.
    bool device_header;
    Answer answers[6];  // by caller, in the order of `names`
  } rows[] = {
      {"/disconnect",
       [](Callers&) { return json_call("/disconnect", R"({"device_id":"phone"})"); },
       false,
       {{401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {400, R"~({"success":false,"error":"设备ID不匹配"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/sync/prepare",
       [](Callers&) { return json_call("/sync/prepare", R"({"direction":"export"})"); },
       false,
       {{401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {200, ""},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/sync/database/export",
       [](Callers&) { return json_call("/sync/database/export", "{}"); },
       false,
       {{401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"令牌验证失败: 无效的令牌","success":false})~"},
        {200, ""},
        {401, R"~({"error":"令牌验证失败: 会话已过期","success":false})~"},
        {200, ""}}},
      {"/sync/database/import",
       upload_call,
       false,
       {{401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"缺少认证 token","success":false})~"},
        {401, R"~({"error":"令牌验证失败: 无效的令牌","success":false})~"},
        {200, ""},
        {401, R"~({"error":"令牌验证失败: 会话已过期","success":false})~"},
        {200, ""}}},
      {"/sync/progress",
       [](Callers&) {
         // Any live session will do here: the other device gets 200 just as the phone does.
         return HttpCall{"GET", "/sync/progress"};
       },
       false,
       {{401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"缺少认证 token"})~"},
        {401, R"~({"success":false,"error":"令牌验证失败: 无效的令牌"})~"},
        {200, ""},
        {401, R"~({"success":false,"error":"令牌验证失败: 会话已过期"})~"},
        {200, ""}}},
      {"/sync/pull/phone",
       [](Callers&) {
         // The path names the phone, so another device's live session is recognised but refused
         // with 403. A missing token gets the same words as an unknown one. The right caller
         // passes the token check and gets 502, whose body is not compared.
         return HttpCall{"GET", "/sync/pull/phone"};
       },
       false,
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
       true,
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
       [](Callers&) {
         // All refusals share one status and text, whatever is wrong with the token. Although the
         // path names the phone, another paired device is let through.
         return HttpCall{"POST", "/sync/trigger-pull/phone"};
       },
       false,
       {{403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {200, ""},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {200, ""}}},
      {"/sync/clear-pull/phone",
       [](Callers&) {
         // The stranger is the only one refused: calls from the phone's address get 200 with a
         // missing, unknown or expired token too.
         return HttpCall{"POST", "/sync/clear-pull/phone"};
       },
       false,
       {{200, ""},
        {403, R"~({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})~"},
        {200, ""},
        {200, ""},
        {200, ""},
        {200, ""}}},
      {"/devices",
       [](Callers&) {
         // The same callers pass as for trigger-pull, but a refusal has the "success" and "error"
         // shape instead of "code" and "message".
         return HttpCall{"GET", "/devices"};
       },
       false,
       {{403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {200, ""},
        {403, R"~({"success":false,"error":"仅限本机或已配对的设备访问"})~"},
        {200, ""}}},
  };
  for (const Row& row : rows) {
    for (int k = 0; k < 6; ++k) {
      // A new fixture for each of the 60 combinations, since an expired call moves the clock and a
      // served one may change what is stored. Sharing one would make results depend on the order
      // of the rows.
      Callers c;
      auto reply = c.send(row.call(c), static_cast<Caller>(k), row.device_header);
      const Answer& want = row.answers[k];
      EXPECT_EQ(reply.status, want.status) << row.route << ", " << names[k] << ": " << reply.body;
      // Tests the first character, so rows with an empty expected body skip the comparison.
      if (*want.body) EXPECT_EQ(reply.body, want.body) << row.route << ", " << names[k];
      // The server has to be idle before c is destroyed at the end of this pass. ASSERT ends the
      // whole walk if it never gets there.
      ASSERT_TRUE(c.lan.wait_until_idle());
    }
  }
}

}  // namespace
}  // namespace penlark::testing
