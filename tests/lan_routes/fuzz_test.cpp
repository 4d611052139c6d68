// Thousands of malformed requests over every route, from a fixed seed: the server answers
// each one, with a client error or one of the route's own statuses, and keeps serving.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/json.h"
#include "lan_routes/lan_fixture.h"

namespace penlark::testing {
namespace {

struct Target {
  std::string method;
  std::string path;
  std::string valid_body;
  std::set<int> own;  // the route's own statuses besides the 4xx every route may give
};

// Applies one to four random edits, each to the result of the one before, so a text can be cut
// short and then grow again.
std::string mutate(std::mt19937& rng, std::string s) {
  std::uniform_int_distribution<int> op(0, 5);
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position runs from 0 to the size inclusive: in a 10-byte string, 10 is a valid place to
    // insert or cut, while erasing and overwriting clamp it to 9.
    size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (op(rng)) {
      case 0:
        s.insert(at, 1, static_cast<char>(rng() % 256));
        break;
      case 1:
        if (!s.empty()) s.erase(std::min(at, s.size() - 1), 1);
        break;
      case 2:
        s = s.substr(0, at);
        break;
      // Pieces that upset a JSON reader: broken structure, a number beyond a double's range, an
      // escaped NUL, a lone surrogate, a code of the wrong type, a repeated key.
      case 3: {
        const char* pieces[] = {
            "{",    "}",     "[",  "]",       ",",       ":",          "\"",
            "null", "1e999", "-0", "\\u0000", "\\ud800", "\"code\":1", "\"device_id\":\"x\","};
        s.insert(at, pieces[rng() % (sizeof pieces / sizeof *pieces)]);
        break;
      }
      case 4:
        s = std::string(1 + rng() % 300, '[') + s;
        break;
      default:
        if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(rng() % 256);
    }
  }
  return s;
}

TEST(Fuzz, EveryRouteAnswersEveryMalformedRequest) {
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("p1", &session);
  const std::string user =
      R"({"token":"t","user_info":{"id":1,"nickname":"n","avatar":"","gender":0,"status":0}})";
  std::vector<Target> targets = {
      {"POST", "/pair", R"({"code":"ABCDEF","device_name":"n","device_id":"d"})", {200}},
      {"POST", "/login", user, {200, 500}},
      {"POST", "/disconnect", R"({"device_id":"zz"})", {200}},
      {"POST", "/sync/prepare", R"({"direction":"export"})", {200, 500}},
      {"POST", "/sync/database/export", "{}", {200, 500}},
      {"POST", "/sync/database/import", "--b--\r\n", {200, 500}},
      {"GET", "/sync/progress", "", {200}},
      {"GET", "/sync/pull/p1", "", {200, 500, 502}},
      {"POST", "/sync/push/p1", "bytes", {200, 500}},
      {"POST", "/sync/trigger-pull/p1", "", {200}},
      {"GET", "/sync/pull-pending/p1", "", {200}},
      {"POST", "/sync/clear-pull/p1", "", {200}},
      {"POST",
       "/device/register",
       R"({"device_id":"p1","device_name":"n","device_type":"t"})",
       {200}},
      {"GET", "/devices", "", {200}},
  };
  const char* content_types[] = {
      "application/json",   "text/plain", "", "multipart/form-data; boundary=b",
      "application/x+json", "\x01\x02"};
  const char* encodings[] = {"", "", "", "gzip", "deflate", "br", "zstd", "bogus", "gzip, br"};
  // Each draw shifts the ones after it, so adding or removing one changes the later cases. The
  // results of uniform_int_distribution also depend on the standard library.
  std::mt19937 rng(20251215);
  int cases = 0;
  for (int round = 0; round < 200; ++round) {
    for (const auto& t : targets) {
      HttpCall call;
      call.method = rng() % 10 == 0 ? "PUT" : t.method;
      call.target = t.path;
      if (rng() % 8 == 0) call.target += "%zz%00?x=" + std::to_string(rng());
      switch (rng() % 4) {
        case 0:
          call.body.resize(rng() % 512);
          for (auto& c : call.body) c = static_cast<char>(rng() % 256);
          break;
        default:
          call.body = mutate(rng, t.valid_body);
      }
      if (std::string type = content_types[rng() % 6]; !type.empty())
        call.with("Content-Type", type);
      std::string encoding = encodings[rng() % 9];
      if (!encoding.empty()) {
        call.with("Content-Encoding", encoding);
        // About half of the bodies named gzip, br or zstd really are compressed; the rest go out
        // as they are under that name, so the decoder meets both.
        if (encoding == "gzip" && rng() % 2) call.body = gzip_bytes(call.body);
        if (encoding == "br" && rng() % 2) call.body = brotli_bytes(call.body);
        if (encoding == "zstd" && rng() % 2) call.body = zstd_bytes(call.body);
      }
      switch (rng() % 5) {
        case 0:
          call.with("Authorization", "Bearer " + session);
          break;
        case 1:
          call.with("X-Device-Token", rng() % 2 ? device_token : std::string("\x7f\x80", 2));
          break;
        case 2:
          // An edit can put a line break into the value, which http_send writes as it stands, so
          // the header block itself may be damaged too.
          call.with("Authorization", mutate(rng, "Bearer " + session));
          break;
        default:
          break;
      }
      call.chunked = rng() % 3 == 0;
      // At least 1, as http_send steps through the body by this much and would not end with 0.
      call.chunk_size = 1 + rng() % 64;
      call.timeout = std::chrono::seconds(10);
      auto reply = rng() % 2 ? lan.phone(call) : lan.desktop(call);
      ++cases;
      // Status 0 is a closed connection, a timeout or an unreadable reply; it ends the test, while
      // a wrong status is recorded and the run goes on.
      ASSERT_NE(reply.status, 0) << t.path << " got no answer for case " << cases;
      bool client_error = reply.status >= 400 && reply.status < 500;
      EXPECT_TRUE(client_error || t.own.count(reply.status))
          << call.method << " " << t.path << " answered " << reply.status << ": " << reply.body;
      // Lets the transfer slot come free first, so that work left by this push does not decide the
      // answer to a later case.
      if (reply.status == 200 && t.path == "/sync/push/p1") {
        ASSERT_TRUE(lan.wait_until_idle());
      }
    }
  }
  // 200 rounds over 14 targets make exactly 2800, so removing a target fails here.
  EXPECT_GE(cases, 2800);
  HttpCall alive;
  alive.target = "/sync/pull-pending/p1";
  EXPECT_EQ(lan.phone(alive).status, 200);
}

}  // namespace
}  // namespace penlark::testing
