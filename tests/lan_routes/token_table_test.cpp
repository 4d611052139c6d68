// The 14 routes, each called from the phone with no token, a wrong one, an expired one and a
// good one: the exact status and body of every answer. For the routes that take no token
// the column stands for what they check instead (the pairing code, the pairing of the
// registering device, the caller's right to ask for pulls).
#include <gtest/gtest.h>

#include <cctype>

#include "common/json.h"
#include "lan_routes/lan_fixture.h"

namespace penlark::testing {
namespace {

// The values double as column numbers: they index Row::expect and kStateNames, so a new or moved
// state has to be moved in every row of the table as well. Column 2, for example, is the expired
// token in both.
enum State { kNone, kWrong, kExpired, kGood };
const char* kStateNames[] = {"no token", "wrong", "expired", "good"};

// One expected answer. The markers in body are read by matches(), so an exact body can be neither
// a lone "*" nor a text that begins with "^".
struct Expect {
  int status;
  std::string body;  // exact; "*" for any (binary replies), "^x" for a prefix
};

// One route with its four answers. The request is built by a function, not stored, because it has
// to be made at the moment of sending: a pairing code is generated for each call and the tokens
// are read from the fixture.
struct Row {
  std::string name;
  std::function<HttpCall(State)> call;
  Expect expect[4];
};

constexpr const char* kWrongToken = "00000000-0000-4000-8000-000000000000";

class TokenTable : public ::testing::Test {
 protected:
  // Pairing "phone" yields two different tokens: the session token, written into good through the
  // pointer, and the device token, which is the return value. "old-phone" is a second device whose
  // session has already run out, so its token is a real one that is refused for its age.
  void SetUp() override {
    expired = lan.expired_session("old-phone");
    device_token = lan.register_phone("phone", &good);
  }
  // kNone falls through to the good token here, so a caller must deal with kNone first, as
  // with_token and the /login row do.
  std::string token(State s) const {
    return s == kWrong ? kWrongToken : s == kExpired ? expired : good;
  }
  // For kNone the call goes out with no Authorization header at all. That is a different case from
  // an empty bearer value, which the near-miss test covers.
  HttpCall with_token(HttpCall call, State s) const {
    return s == kNone ? call : bearer(std::move(call), token(s));
  }

  // GoogleTest builds a new TokenTable for each test, so the session ended by /disconnect in the
  // first test is not missed in the second.
  LanFixture lan;
  std::string expired, good, device_token;
};

// The status has to agree even where any body will do. rfind with position 0 looks for the prefix
// at the start only, so "^{\"success\":true" accepts {"success":true,"data":1} but not the same
// text further in. An empty expected body matches only an empty reply.
bool matches(const Expect& e, const HttpReply& r) {
  if (e.status != r.status) return false;
  if (e.body == "*") return true;
  if (!e.body.empty() && e.body[0] == '^') return r.body.rfind(e.body.substr(1), 0) == 0;
  return e.body == r.body;
}

// The rows share one server and run in order, so what a good call leaves behind is seen by the
// rows after it.
TEST_F(TokenTable, EveryRouteByTokenState) {
  // Bodies are compared byte for byte, so the order of the keys counts. These three have "success"
  // first.
  const std::string missing = R"({"success":false,"error":"缺少认证 token"})";
  const std::string invalid = R"({"success":false,"error":"令牌验证失败: 无效的令牌"})";
  const std::string lapsed = R"({"success":false,"error":"令牌验证失败: 会话已过期"})";
  // The same three messages with "error" first, as the database export and import routes write
  // them. Swapping the two sets would fail the test although the JSON is equal in meaning.
  const std::string map_missing = R"({"error":"缺少认证 token","success":false})";
  const std::string map_invalid = R"({"error":"令牌验证失败: 无效的令牌","success":false})";
  const std::string map_lapsed = R"({"error":"令牌验证失败: 会话已过期","success":false})";
  // Here a missing, a wrong and an expired token all get this one answer, so the three columns
  // cannot be told apart by the caller.
  const std::string forbidden =
      R"({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})";

  // Order matters from trigger-pull on: its good call comes before pull-pending, which expects
  // true in all four columns, and clear-pull's good call comes after both.
  std::vector<Row> rows = {
      {"POST /pair",
       [&](State s) {
         std::string code = lan.pairing->generate_new_code();
         if (s == kExpired) {
           // The code is made with the clock set back 301 seconds (-301000 ms) and is therefore
           // 301 seconds old once the clock is right again.
           lan.clock_offset_ms = -301 * 1000;
           code = lan.pairing->generate_new_code();
           // The clock must be back before the request is sent, or the code would still look fresh
           // and the later rows would run at the wrong time.
           lan.clock_offset_ms = 0;
         }
         // Each state pairs under its own id, "pairing-0" to "pairing-3", so "phone" is left
         // alone. The lengths matter too: without a code the body is
         // {"device_id":"pairing-0","device_name":"P"}, 43 bytes long, and the expected error
         // names column 43. A longer name or id would change that number.
         json body = {{"device_name", "P"}, {"device_id", "pairing-" + std::to_string(s)}};
         if (s != kNone) body["code"] = s == kWrong ? "ABCDEF" : code;
         // Should the generated code happen to be ABCDEF, the wrong code would be the right one,
         // so another is sent.
         if (s == kWrong && code == "ABCDEF") body["code"] = "ABCDEG";
         return json_call("/pair", body.dump());
       },
       {{400, "Json deserialize error: missing field `code` at line 1 column 43"},
        {400, R"({"success":false,"error":"配对码无效"})"},
        {400, R"({"success":false,"error":"配对码已过期"})"},
        {200, R"(^{"success":true,"data":{"token":")"}}},
      {"POST /login",
       [&](State s) {
         json body = {
             {"user_info",
              {{"id", 7}, {"nickname", "墨"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}};
         // This route reads its token from the body. With kNone the field itself is absent, so the
         // request fails as malformed with 400 and not as unauthorised with 401.
         if (s != kNone) body["token"] = token(s);
         return json_call("/login", body.dump());
       },
       {{400, "^Json deserialize error: missing field `token`"},
        {401, invalid},
        {401, lapsed},
        {200, R"({"success":true})"}}},
      {"POST /sync/prepare",
       [&](State s) {
         return with_token(json_call("/sync/prepare", R"({"direction":"export"})"), s);
       },
       {{401, missing},
        {401, invalid},
        {401, lapsed},
        {200, R"(^{"success":true,"data":{"database_size":)"}}},
      {"POST /sync/database/export",
       [&](State s) { return with_token(json_call("/sync/database/export", "{}"), s); },
       {{401, map_missing}, {401, map_invalid}, {401, map_lapsed}, {200, "*"}}},
      {"POST /sync/database/import",
       [&](State s) {
         HttpCall call;
         call.method = "POST";
         call.target = "/sync/database/import";
         call.with("Content-Type", "multipart/form-data; boundary=b");
         // Only the closing boundary: a form with no parts. A good token thus gets past the token
         // check and stops at the missing file with 400, and nothing is imported.
         call.body = "--b--\r\n";
         return with_token(call, s);
       },
       {{401, map_missing},
        {401, map_invalid},
        {401, map_lapsed},
        {400, R"({"error":"未找到上传文件","success":false})"}}},
      {"GET /sync/progress",
       [&](State s) {
         HttpCall call;
         call.target = "/sync/progress";
         return with_token(call, s);
       },
       {{401, missing}, {401, invalid}, {401, lapsed}, {200, "^{\"success\":true"}}},
      {"GET /sync/pull/{device_id}",
       [&](State s) {
         HttpCall call;
         call.target = "/sync/pull/other";
         // Only the good column names the registered phone. It gets as far as connecting to the
         // device, which is why success here shows as 502 and not as a 401.
         if (s == kGood) call.target = "/sync/pull/phone";
         return with_token(call, s);
       },
       {{401, R"({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})"},
        {401, R"({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})"},
        {401, R"({"code":"INVALID_TOKEN","message":"无效的设备令牌: 会话已过期","success":false})"},
        // The phone's receiver is not running in this test.
        {502, R"(^{"code":"CONNECTION_FAILED","message":"连接设备失败: )"}}},
      {"POST /sync/push/{device_id}",
       [&](State s) {
         HttpCall call;
         call.method = "POST";
         call.target = "/sync/push/phone";
         // The good answer confirms receipt only: these bytes are no database and the reply is
         // still 200.
         call.body = "not a database";
         return with_token(call, s);
       },
       {{401, R"({"code":"INVALID_TOKEN","message":"未提供设备令牌","success":false})"},
        {401,
         R"({"code":"INVALID_TOKEN","message":"无效的设备令牌 (Bearer): 无效的令牌","success":false})"},
        {401,
         R"({"code":"INVALID_TOKEN","message":"无效的设备令牌 (Bearer): 会话已过期","success":false})"},
        {200, R"({"message":"Database received successfully","success":true})"}}},
      {"POST /sync/trigger-pull/{device_id}",
       [&](State s) {
         HttpCall call;
         call.method = "POST";
         call.target = "/sync/trigger-pull/phone";
         return with_token(call, s);
       },
       {{403, forbidden},
        {403, forbidden},
        {403, forbidden},
        {200, R"({"device_id":"phone","message":"已请求APP推送数据","success":true})"}}},
      {"GET /sync/pull-pending/{device_id}",
       [&](State s) {
         HttpCall call;
         // No token is checked here, so all four columns expect the same body. The true comes
         // after the good trigger-pull call of the row above; moving this row before that one
         // would break it.
         call.target = "/sync/pull-pending/phone";
         return with_token(call, s);
       },
       {{200, R"({"device_id":"phone","pull_pending":true,"success":true})"},
        {200, R"({"device_id":"phone","pull_pending":true,"success":true})"},
        {200, R"({"device_id":"phone","pull_pending":true,"success":true})"},
        {200, R"({"device_id":"phone","pull_pending":true,"success":true})"}}},
      {"POST /sync/clear-pull/{device_id}",
       [&](State s) {
         HttpCall call;
         call.method = "POST";
         // The calls come from the phone's own address, which can itself give the right to clear
         // that phone's request. The refused columns therefore name another device. The near-miss
         // test keeps "phone" and changes the sender's address instead.
         call.target = "/sync/clear-pull/unknown";
         if (s == kGood) call.target = "/sync/clear-pull/phone";
         return with_token(call, s);
       },
       {{403, forbidden},
        {403, forbidden},
        {403, forbidden},
        {200, R"({"message":"拉取状态已清除","success":true})"}}},
      {"POST /device/register",
       [&](State s) {
         // The device id plays the token's part: never paired, right but for its case, paired with
         // a session that has run out, and paired. "PHONE" shows that ids are compared with regard
         // to case.
         std::string id = s == kNone      ? "never-paired"
                          : s == kWrong   ? "PHONE"
                          : s == kExpired ? "old-phone"
                                          : "phone";
         return json_call(
             "/device/register",
             json{{"device_id", id}, {"device_name", "P"}, {"device_type", "android"}}.dump());
       },
       {{401, R"({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})"},
        {401, R"({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})"},
        {401, R"({"success":false,"error":"设备未配对，请先在 APP 端扫码配对"})"},
        {200, R"(^{"success":true,"device_token":")"}}},
      {"GET /devices",
       [&](State s) {
         HttpCall call;
         call.target = "/devices";
         return with_token(call, s);
       },
       {{403, R"({"success":false,"error":"仅限本机或已配对的设备访问"})"},
        {403, R"({"success":false,"error":"仅限本机或已配对的设备访问"})"},
        {403, R"({"success":false,"error":"仅限本机或已配对的设备访问"})"},
        {200, "^{\"success\":true,\"devices\":["}}},
      // Last: it ends the good session.
      {"POST /disconnect",
       [&](State s) { return with_token(json_call("/disconnect", R"({"device_id":"phone"})"), s); },
       {{401, missing}, {401, invalid}, {401, lapsed}, {200, R"({"success":true})"}}},
  };
  // A guard on the table itself: a route added or dropped has to change this number too.
  ASSERT_EQ(rows.size(), 14u);
  for (const auto& row : rows) {
    // The good call comes last in each row, so the refused ones run before it can change anything.
    // For /disconnect this is essential, since the good call ends the session.
    for (State s : {kNone, kWrong, kExpired, kGood}) {
      auto reply = lan.phone(row.call(s));
      EXPECT_TRUE(matches(row.expect[s], reply))
          << row.name << " / " << kStateNames[s] << ": got " << reply.status << " " << reply.body;
      // No row expects status 0, so such a reply has already failed above and is not reported
      // twice. Bodies marked "*" are binary and have a type of their own.
      if (reply.status != 0 && row.expect[s].body != "*") {
        // Only the start of the header is compared, so a charset after the type does no harm.
        // Either type passes for any row, as the "Json deserialize error" bodies are not JSON.
        EXPECT_EQ(reply.header("content-type").find("application/json") == 0 ||
                      reply.header("content-type").find("text/plain") == 0,
                  true)
            << row.name;
      }
      // A transfer still running would make the next one be refused as busy, so each call waits
      // for the last to finish. ASSERT ends the whole test here, since later answers would mean
      // nothing.
      ASSERT_TRUE(lan.wait_until_idle());
    }
  }
}

// Near misses of the right token on every route that takes one: each is refused with the
// route's own text for a wrong token, and leaves the right one working.
TEST_F(TokenTable, NearMissesOfTheRightTokenAreRefused) {
  std::string upper = good;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A token without letters would be its own upper case, and the "other case" miss would then send
  // the right token.
  ASSERT_NE(upper, good);
  // The session token of another paired phone, where this phone's device token belongs.
  const std::string other_session = lan.pair("other-phone", "127.0.0.9");
  // Each miss spoils both kinds of token in the same way, and a route picks the one it takes. In
  // "the other kind" the two are crossed: a device token goes where a session token belongs, and a
  // session token where a device token belongs.
  struct Miss {
    const char* name;
    std::string session;  // in place of the session token
    std::string device;   // in place of the device token
  } misses[] = {
      {"empty", "", ""},
      {"a prefix", good.substr(0, good.size() - 1),
       device_token.substr(0, device_token.size() - 1)},
      {"one byte more", good + "0", device_token + "0"},
      {"other case", upper,
       [&] {
         std::string u = device_token;
         for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return u;
       }()},
      {"the other kind", device_token, other_session},
  };
  const std::string invalid = R"({"success":false,"error":"令牌验证失败: 无效的令牌"})";
  const std::string map_invalid = R"({"error":"令牌验证失败: 无效的令牌","success":false})";
  const std::string missing = R"({"success":false,"error":"缺少认证 token"})";
  const std::string map_missing = R"({"error":"缺少认证 token","success":false})";
  const std::string forbidden =
      R"({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})";
  auto get = [](std::string target) {
    HttpCall call;
    call.target = std::move(target);
    return call;
  };
  auto post = [](std::string target) {
    HttpCall call;
    call.method = "POST";
    call.target = std::move(target);
    return call;
  };
  // Where refused_empty is not set, the empty miss must get the same answer as the others. That
  // holds for the /login body and the X- headers, where an empty value counts as a wrong token and
  // not as a missing one.
  struct Route {
    std::string name;
    std::function<HttpCall(const Miss&)> call;
    Expect refused;
    // An empty header value reads as no token at all (the space after "Bearer" is trimmed).
    std::optional<Expect> refused_empty = std::nullopt;
  };
  std::vector<Route> routes = {
      {"POST /login (body token)",
       [&](const Miss& m) {
         // An empty token is still a field that is present, so the body parses and the answer is
         // 401, unlike the 400 for an absent field in the table above.
         return json_call(
             "/login",
             json{{"token", m.session},
                  {"user_info",
                   {{"id", 7}, {"nickname", "墨"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
                 .dump());
       },
       {401, invalid}},
      {"POST /sync/prepare",
       [&](const Miss& m) {
         return bearer(json_call("/sync/prepare", R"({"direction":"export"})"), m.session);
       },
       {401, invalid},
       Expect{401, missing}},
      {"POST /sync/database/export",
       [&](const Miss& m) { return bearer(json_call("/sync/database/export", "{}"), m.session); },
       {401, map_invalid},
       Expect{401, map_missing}},
      {"POST /sync/database/import",
       [&](const Miss& m) {
         HttpCall call = post("/sync/database/import");
         call.with("Content-Type", "multipart/form-data; boundary=b");
         // The same form without parts as above, but here the answer must be 401: the token is
         // judged before the missing file is noticed.
         call.body = "--b--\r\n";
         return bearer(call, m.session);
       },
       {401, map_invalid},
       Expect{401, map_missing}},
      {"GET /sync/progress",
       [&](const Miss& m) { return bearer(get("/sync/progress"), m.session); },
       {401, invalid},
       Expect{401, missing}},
      {"GET /sync/progress (X-Auth-Token)",
       [&](const Miss& m) { return get("/sync/progress").with("X-Auth-Token", m.session); },
       {401, invalid}},
      {"GET /sync/pull/{device_id} (X-Device-Token)",
       [&](const Miss& m) { return get("/sync/pull/phone").with("X-Device-Token", m.session); },
       {401, R"({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})"}},
      {"GET /sync/pull/{device_id} (Bearer)",
       [&](const Miss& m) { return bearer(get("/sync/pull/phone"), m.session); },
       {401, R"({"code":"INVALID_TOKEN","message":"无效的设备令牌: 无效的令牌","success":false})"}},
      {"POST /sync/push/{device_id} (X-Device-Token)",
       [&](const Miss& m) {
         // The one route here that takes the device token. Its expected text contains a closing
         // bracket followed by a quote, which would end a plain raw string early, hence the j
         // delimiter.
         HttpCall call = post("/sync/push/phone").with("X-Device-Token", m.device);
         call.body = "not a database";
         return call;
       },
       {401,
        R"j({"code":"INVALID_TOKEN","message":"无效的设备令牌 (X-Device-Token)","success":false})j"}},
      {"POST /sync/push/{device_id} (Bearer)",
       [&](const Miss& m) {
         // The same route by its other way in: as a bearer value it takes the session token, and
         // an empty one is answered as not provided.
         HttpCall call = bearer(post("/sync/push/phone"), m.session);
         call.body = "not a database";
         return call;
       },
       {401,
        R"({"code":"INVALID_TOKEN","message":"无效的设备令牌 (Bearer): 无效的令牌","success":false})"},
       Expect{401, R"({"code":"INVALID_TOKEN","message":"未提供设备令牌","success":false})"}},
      {"POST /sync/trigger-pull/{device_id}",
       [&](const Miss& m) { return bearer(post("/sync/trigger-pull/phone"), m.session); },
       {403, forbidden}},
      {"POST /sync/clear-pull/{device_id}",
       [&](const Miss& m) {
         HttpCall call = bearer(post("/sync/clear-pull/phone"), m.session);
         // From the phone's own address the call could be allowed whatever its token, and the near
         // miss would prove nothing.
         call.bind_address = "127.0.0.10";  // not the device's own address
         return call;
       },
       {403, forbidden}},
      {"GET /devices",
       [&](const Miss& m) { return bearer(get("/devices"), m.session); },
       {403, R"({"success":false,"error":"仅限本机或已配对的设备访问"})"}},
      {"POST /disconnect",
       [&](const Miss& m) {
         return bearer(json_call("/disconnect", R"({"device_id":"phone"})"), m.session);
       },
       {401, invalid},
       Expect{401, missing}},
  };
  // 14 entries with 5 misses each make 70 requests, all of which must be refused.
  for (const auto& route : routes) {
    for (const auto& miss : misses) {
      HttpCall call = route.call(miss);
      // A call that has chosen its own sending address goes out directly, as lan.phone is for
      // calls from the phone's address.
      auto reply = call.bind_address.empty() ? lan.phone(call) : http_send(lan.port, call);
      // True only if the miss is the empty one and the route has a separate answer for it, so the
      // optional is read below only when it holds a value.
      const bool empty = miss.session.empty() && route.refused_empty;
      EXPECT_TRUE(matches(empty ? *route.refused_empty : route.refused, reply))
          << route.name << " / " << miss.name << ": got " << reply.status << " " << reply.body;
      ASSERT_TRUE(lan.wait_until_idle());
    }
  }
  // Also shows that none of the refused /disconnect calls ended the session.
  EXPECT_EQ(lan.phone(bearer(get("/sync/progress"), good)).status, 200)
      << "the right token still works";
  // The device token is checked at the device registry directly, because a push over HTTP would
  // start another transfer.
  EXPECT_TRUE(lan.devices->verify_device_token("phone", device_token));
}

}  // namespace
}  // namespace penlark::testing
