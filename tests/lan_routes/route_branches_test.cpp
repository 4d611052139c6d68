// The branches of the routes that the whole flows do not reach: a pull for a device that is
// not registered or has no usable address, the order in which a push reads its tokens, a
// second user on one pairing session, a disconnect for another device, and the progress
// route's lines on standard output; a sign-in stamped by the server's clock; the order in
// which the routes with a JSON body and a session refuse; a pull request cleared from the
// phone's own address only.
#include <gtest/gtest.h>

#include <thread>

#include "common/json.h"
#include "common/rfc3339.h"
#include "lan_routes/lan_fixture.h"
#include "storage/user_storage.h"

namespace penlark::testing {
namespace {

// Leaves the method at HttpCall's default and sets no token; the tests add the session with
// bearer(). The id goes into the path unescaped, so it must be plain path text such as "p1".
HttpCall pull_call(const std::string& device_id) {
  HttpCall call;
  call.target = "/sync/pull/" + device_id;
  return call;
}

// Pairing alone gives a session but no registration, which is why the first pull can present a
// good token and still get 404. Once the device is registered the same session gets past that
// check, and the address itself is judged.
TEST(RouteBranches, PullOfAnUnregisteredDeviceOrOneWithoutAnIPv4Address) {
  LanFixture lan;
  std::string session = lan.pair("p1");
  auto unregistered = lan.desktop(bearer(pull_call("p1"), session));
  EXPECT_EQ(unregistered.status, 404);
  EXPECT_EQ(
      unregistered.body,
      R"({"code":"DEVICE_NOT_REGISTERED","message":"设备未注册，请先在 APP 端重新配对","success":false})");
  // A registration whose address is a name: the pull never goes to a name.
  ASSERT_TRUE(lan.devices->register_device("p1", "Pixel", "phone.local"));
  // The session is the one from the call above, so the change from 404 to 400 comes from the
  // registration alone.
  auto named = lan.desktop(bearer(pull_call("p1"), session));
  EXPECT_EQ(named.status, 400);
  EXPECT_EQ(named.body,
            R"({"code":"INVALID_IP","message":"设备 IP 地址无效，请重新配对","success":false})");
}

// When X-Device-Token is present it decides alone: a wrong value gets 401 even beside a good
// session in Authorization. With that header absent, the Authorization token is read, and a live
// session of another device gets 403 instead of 401.
TEST(RouteBranches, PushReadsXDeviceTokenBeforeTheSessionToken) {
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("p1", &session);
  // A live session that belongs to another device. It is tried in both headers and must be refused
  // differently: 401 in X-Device-Token, 403 in Authorization.
  std::string other_session = lan.pair("p2");
  // The raw string needs its own delimiter x: the message ends in a bracket followed by a quote,
  // which would close a plain raw string too early.
  const std::string wrong_device =
      R"x({"code":"INVALID_TOKEN","message":"无效的设备令牌 (X-Device-Token)","success":false})x";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    // Compared byte for byte, so the order of the JSON keys counts too.
    std::string body;  // exact
  };
  const Case cases[] = {
      {"a wrong X-Device-Token", {{"X-Device-Token", "not-a-token"}}, 401, wrong_device},
      {"a wrong X-Device-Token beside a good session token",
       {{"X-Device-Token", "not-a-token"}, {"Authorization", "Bearer " + session}},
       401,
       wrong_device},
      {"another device's session in X-Device-Token",
       {{"X-Device-Token", other_session}},
       401,
       wrong_device},
      {"the device's own session in X-Device-Token",
       {{"X-Device-Token", session}},
       200,
       R"({"message":"Database received successfully","success":true})"},
      {"the device token",
       {{"X-Device-Token", device_token}},
       200,
       R"({"message":"Database received successfully","success":true})"},
      {"another device's session as the request token",
       {{"Authorization", "Bearer " + other_session}},
       403,
       R"({"code":"DEVICE_MISMATCH","message":"设备ID不匹配","success":false})"},
  };
  for (const auto& c : cases) {
    HttpCall push;
    push.method = "POST";
    push.target = "/sync/push/p1";
    // This assignment replaces the whole header list, so it has to come before with() adds the
    // content type; the other way round the Content-Type would be lost.
    push.headers = c.headers;
    push.with("Content-Type", "application/octet-stream");
    // The accepted cases answer 200 for these bytes too: the reply confirms receipt and says
    // nothing about whether the content is a database.
    push.body = "not a database";
    auto reply = lan.phone(push);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
    // Lets the work of an accepted push settle before the next case pushes for the same device. It
    // is an ASSERT because later cases would mean little on a server that is still busy.
    ASSERT_TRUE(lan.wait_until_idle()) << c.name;
  }
}

// A session is tied to the first user who signs in with it, and to the device it was paired for.
// Both refusals must leave it usable, so a stray call cannot end someone else's pairing.
TEST(RouteBranches, ASecondUserOnOnePairingSessionAndADisconnectForAnotherDevice) {
  LanFixture lan;
  std::string session = lan.pair("p1");
  // Only the id varies. The token is the same session each time, so a different answer can come
  // only from the change of user.
  auto login = [&](int id) {
    return lan.phone(json_call(
        "/login",
        json{{"token", session},
             {"user_info",
              {{"id", id}, {"nickname", "墨"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
            .dump()));
  };
  // User 7 claims the session here. Without this first success the refusal of user 8 below would
  // prove nothing.
  ASSERT_EQ(login(7).body, R"({"success":true})");
  auto second = login(8);
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.body, R"({"success":false,"error":"该配对会话已登录其他用户，请重新配对"})");

  // The token is valid and belongs to p1 while the body names p2, so the answer is a 400 about the
  // device id and not a 401 about the token.
  auto mismatch = lan.phone(bearer(json_call("/disconnect", R"({"device_id":"p2"})"), session));
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(mismatch.body, R"({"success":false,"error":"设备ID不匹配"})");
  EXPECT_TRUE(lan.pairing->validate_session_token(session)) << "the session stays";
}

// The routes that take a JSON body and a session read the body first: a body that does not
// read is refused with its 400 whatever the token, and a good body without a live token gets
// the route's own 401 envelope.
TEST(RouteBranches, AJsonBodyIsReadBeforeTheSessionIsAsked) {
  LanFixture lan;
  const std::string session = lan.pair("p1");
  // The position in each message is part of the expected text. In {"direction":"Export"} the value
  // with its quotes fills columns 14 to 21, so the error is reported at column 21; an empty body
  // is reported at column 0.
  const std::string e = "Json deserialize error: ";
  struct Case {
    const char* target;
    std::string bad_body;
    std::string refusal;  // the 400's text
    std::string good_body;
    std::string missing;  // the 401 without a token
    std::string invalid;  // the 401 for a wrong one
  };
  // The bodies are compared as text, and the routes do not agree on key order: /disconnect and
  // /sync/prepare put "success" first, /sync/database/export puts "error" first. A shared envelope
  // helper would break one side or the other.
  const Case cases[] = {
      {"/disconnect", "{}", e + "missing field `device_id` at line 1 column 2",
       R"({"device_id":"p1"})", R"({"success":false,"error":"缺少认证 token"})",
       R"({"success":false,"error":"令牌验证失败: 无效的令牌"})"},
      {"/sync/prepare", R"({"direction":"Export"})",
       e + "unknown variant `Export`, expected `export` or `import` at line 1 column 21",
       R"({"direction":"export"})", R"({"success":false,"error":"缺少认证 token"})",
       R"({"success":false,"error":"令牌验证失败: 无效的令牌"})"},
      {"/sync/database/export", "", e + "EOF while parsing a value at line 1 column 0", "{}",
       R"({"error":"缺少认证 token","success":false})",
       R"({"error":"令牌验证失败: 无效的令牌","success":false})"},
  };
  // No token, a well-formed token the server never issued, and a live session. The middle one is
  // used again below as tokens[1] for the 401 of a wrong token, so its place in the array matters.
  const std::string tokens[] = {"", "00000000-0000-4000-8000-000000000000", session};
  for (const auto& c : cases) {
    for (const auto& token : tokens) {
      // Built anew for each token, because bearer() takes the call over by move and a header from
      // one round must not reach the next.
      HttpCall call = json_call(c.target, c.bad_body);
      // The empty string stands for a call sent without bearer() at all, not for one with an empty
      // token.
      if (!token.empty()) call = bearer(std::move(call), token);
      auto refused = lan.phone(call);
      EXPECT_EQ(refused.status, 400) << c.target << " with token '" << token << "'";
      EXPECT_EQ(refused.body, c.refusal) << c.target << " with token '" << token << "'";
      // A prefix test: rfind with start 0 can match only at the beginning, so a charset parameter
      // may follow the type.
      EXPECT_EQ(refused.header("content-type").rfind("text/plain", 0), 0u) << c.target;
    }
    // With a body that reads, the token finally matters, and a missing one and a wrong one get
    // different texts.
    auto missing = lan.phone(json_call(c.target, c.good_body));
    EXPECT_EQ(missing.status, 401) << c.target;
    EXPECT_EQ(missing.body, c.missing) << c.target;
    auto invalid = lan.phone(bearer(json_call(c.target, c.good_body), tokens[1]));
    EXPECT_EQ(invalid.status, 401) << c.target;
    EXPECT_EQ(invalid.body, c.invalid) << c.target;
  }
  // The live session was sent with a bad /disconnect body among others; had that call been acted
  // on before its body was refused, the session would be gone.
  EXPECT_TRUE(lan.pairing->validate_session_token(session)) << "no refused call ends the session";
}

// Without a token, only the registered address itself clears the device's pull request: not
// one that begins with it, nor one it begins with.
TEST(RouteBranches, APullRequestIsClearedFromTheDevicesOwnAddressOnly) {
  const std::string refused =
      R"({"code":"FORBIDDEN","message":"仅限本机或已配对的设备访问","success":false})";
  struct Case {
    const char* registered;
    const char* from;
    int status;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2", 200},
      {"127.0.0.2", "127.0.0.21", 403},  // one byte more
      {"127.0.0.21", "127.0.0.2", 403},  // a prefix
      {"127.0.0.2", "127.0.0.3", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.registered) + " from " + c.from);
    // A new fixture for each case, so neither the registration nor the pending flag of one case
    // can colour the next.
    LanFixture lan;
    ASSERT_TRUE(lan.devices->register_device("phone", "Pixel", c.registered));
    // The flag is raised first, so its state after the call shows whether the call really cleared
    // it.
    ASSERT_TRUE(lan.devices->set_pull_pending("phone", true));
    HttpCall call{"POST", "/sync/clear-pull/phone"};
    // Sets the client's own end of the connection, which is the address the server sees as the
    // caller.
    call.bind_address = c.from;
    auto reply = http_send(lan.port, call);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 403) EXPECT_EQ(reply.body, refused);
    // Checks the effect beside the reply: the flag is down after a 200 and still up after a 403.
    EXPECT_EQ(lan.devices->is_pull_pending("phone"), c.status != 200);
  }
}

TEST(RouteBranches, ASignInIsStampedByTheServersClock) {
  // Midnight of 4 March 2021 UTC plus 5 hours and 6 minutes, a fixed instant far from the real
  // clock, so a time taken from the system could not match by chance.
  const UtcTime signed_in = std::chrono::sys_days{std::chrono::year{2021} / 3 / 4} +
                            std::chrono::hours{5} + std::chrono::minutes{6};
  // The inner lambda captures by value and so keeps its own copy of the instant; each reading of
  // the clock gives the same time.
  LanFixture lan([&](lan_routes::ServerConfig& c) { c.app.clock = [=] { return signed_in; }; });
  std::string session = lan.pair("p1");
  auto login = lan.phone(json_call(
      "/login",
      json{{"token", session},
           {"user_info",
            {{"id", 7}, {"nickname", "墨"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
          .dump()));
  ASSERT_EQ(login.body, R"({"success":true})");
  // The stamp is read back from the stored user, because the login reply carries no time.
  auto path = storage::user_config_file_path();
  ASSERT_TRUE(path) << path.error();
  auto stored = storage::user_storage_load(*path);
  // Two layers are checked: the load itself must succeed, and it must have found a user.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->login_time, rfc3339_utc(signed_in));
  // The first 19 characters are checked against a literal, so a mistake inside rfc3339_utc cannot
  // hide by appearing on both sides of the comparison above.
  EXPECT_EQ((*stored)->login_time.substr(0, 19), "2021-03-04T05:06:00");
}

// The lines the progress route prints for one call.
std::vector<std::string> progress_lines(const LanFixture& lan, const std::string& token) {
  // The server runs in this same process, so capturing standard output around the call picks up
  // what its route prints. Captures cannot be nested, so the helper must not run while another one
  // is open.
  HttpCall call;
  call.target = "/sync/progress";
  if (!token.empty()) call = bearer(call, token);
  ::testing::internal::CaptureStdout();
  auto reply = lan.phone(call);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(reply.status, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text closed by a newline counts as a line: "a\nb\nc" gives "a" and "b", and the
  // unfinished "c" is dropped.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

// "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits or none, then "Z".
bool utc_z_time(const std::string& t) {
  // True when n characters from the given position are decimal digits. The bound is tested for
  // each index, so a short string gives false instead of a read past its end.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  // The length is tested first, which makes the fixed positions below valid to read: 19 characters
  // of date and time plus the Z make 20. Only the shape is checked; a month of 99 would pass.
  if (t.size() < 20 || !digits(0, 4) || t[4] != '-' || !digits(5, 2) || t[7] != '-' ||
      !digits(8, 2) || t[10] != 'T' || !digits(11, 2) || t[13] != ':' || !digits(14, 2) ||
      t[16] != ':' || !digits(17, 2) || t.back() != 'Z')
    return false;
  if (t.size() == 20) return true;
  // Takes off the 19 characters of date and time, the dot and the Z. "2021-03-04T05:06:00.123Z"
  // has 24 characters, which leaves 3; a dot with no digits leaves 0 and is refused.
  size_t fraction = t.size() - 21;
  return t[19] == '.' && (fraction == 3 || fraction == 6 || fraction == 9) && digits(20, fraction);
}

// Each answer of the route adds to the lines of the one before: no token stops after one line, an
// expired session after two, and a good session goes on to print the progress.
TEST(RouteBranches, ProgressLinesForEachAnswerAndTheStartTimeInZ) {
  LanFixture lan;
  std::string expired = lan.expired_session("old");
  std::string session = lan.pair("p1");
  using Lines = std::vector<std::string>;
  EXPECT_EQ(progress_lines(lan, ""), (Lines{"[PROGRESS] 缺少 token"}));
  EXPECT_EQ(progress_lines(lan, expired),
            (Lines{"[PROGRESS] 获取到 token", "[PROGRESS] token 验证失败: 会话已过期"}));
  EXPECT_EQ(progress_lines(lan, session),
            (Lines{"[PROGRESS] 获取到 token", "[PROGRESS] token 验证成功",
                   "[PROGRESS] 获取到进度: None"}));

  // The running transfer turns the printed None into Some, and the 10 given here comes back as
  // total_bytes.
  lan.tracker->start(SyncDirection::Export, 10);
  auto lines = progress_lines(lan, session);
  ASSERT_EQ(lines.size(), 3u);
  // The start time differs from run to run, so the line is checked as a fixed beginning, a fixed
  // end and the time cut out from between them.
  const std::string prefix =
      "[PROGRESS] 获取到进度: Some(SyncProgress { operation: Export, status: Preparing, step: "
      "Validating, progress: 0, transferred_bytes: 0, total_bytes: 10, error: None, started_at: ";
  const std::string suffix = ", estimated_remaining_seconds: None })";
  const std::string& line = lines[2];
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  // Keeps the subtraction below from wrapping round, and requires at least one character between
  // the two fixed parts.
  ASSERT_GT(line.size(), prefix.size() + suffix.size());
  EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
  std::string started = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(utc_z_time(started)) << started;
  for (const auto& l : lines) EXPECT_EQ(l.find(session), std::string::npos) << "no token printed";
}

}  // namespace
}  // namespace penlark::testing
