// The five JSON request bodies read straight from the request text: which bodies read into
// what, and the exact cause and position of every refusal the server sends back.
#include "lan_routes/request_bodies.h"

#include <gtest/gtest.h>

#include <functional>

namespace penlark::lan_routes {
namespace {

// What reading a body gave: "ok" (with the check's own verdict folded in) or the refusal's
// text as the server sends it.
using Reader = std::function<std::string(std::string_view)>;

// Folds three results into one string, so a table row can hold its expectation as plain text. A
// refused body returns before the check runs, and a body that reads into the wrong values gives
// "read, but wrong", which matches neither "ok" nor a refusal. Callers name T themselves, since it
// can't be deduced from a lambda passed as the std::function.
template <class T>
std::string outcome(const BodyResult<T>& read, const std::function<bool(const T&)>& check) {
  if (!read) return json_body_refusal(read.error()).body;
  return check(*read) ? "ok" : "read, but wrong";
}

// Without a check, a body that reads at all is "ok". The accept-all lambda is needed because
// calling an empty std::function throws. The check is captured by copy, so the returned reader can
// be stored in the table after this call has ended.
Reader pairing(std::function<bool(const PairingRequest&)> check = {}) {
  return [check](std::string_view b) {
    return outcome<PairingRequest>(
        read_pairing_request(b), check ? check : [](const PairingRequest&) { return true; });
  };
}
Reader disconnect(std::function<bool(const DisconnectRequest&)> check = {}) {
  return [check](std::string_view b) {
    return outcome<DisconnectRequest>(
        read_disconnect_request(b), check ? check : [](const DisconnectRequest&) { return true; });
  };
}
// With no direction wanted, either one passes; the optional is dereferenced only after it is known
// to hold a value.
Reader prepare(std::optional<SyncDirection> want = std::nullopt) {
  return [want](std::string_view b) {
    return outcome<SyncPrepareRequest>(
        read_sync_prepare_request(b),
        [want](const SyncPrepareRequest& r) { return !want || r.direction == *want; });
  };
}
Reader registration(std::function<bool(const DeviceRegisterRequest&)> check = {}) {
  return [check](std::string_view b) {
    return outcome<DeviceRegisterRequest>(
        read_device_register_request(b),
        check ? check : [](const DeviceRegisterRequest&) { return true; });
  };
}
Reader login(std::function<bool(const DesktopLoginRequest&)> check = {}) {
  return [check](std::string_view b) {
    return outcome<DesktopLoginRequest>(
        read_desktop_login_request(b),
        check ? check : [](const DesktopLoginRequest&) { return true; });
  };
}

struct Case {
  const char* name;
  Reader read;
  // Owned text, since many rows build it by concatenation; the reader gets a view of it that has
  // to last only for the call.
  std::string body;
  std::string expect;  // "ok", or the reply text; "^x": the reply starts with x
};

// Each row runs one body through one reader. The rows cover objects, the same records written as
// arrays, and absent, null, repeated and mistyped members, so a change in the parser's wording or
// strictness shows up under the row's name.
TEST(RequestBodies, WhatReadsAndHowEveryRefusalIsWorded) {
  // A well-formed user record to splice into sign-in bodies, so that a refusal there comes from
  // the part around it.
  const std::string user = R"({"id":7,"nickname":"墨","avatar":"a","gender":1,"status":0})";
  const std::string e = "Json deserialize error: ";
  // Holds when the address has no value. An absent member, an explicit null and an array that ends
  // before it must all come out this way.
  auto no_ip = [](const DeviceRegisterRequest& r) { return !r.device_ip; };
  auto no_jwt = [](const DesktopLoginRequest& r) { return !r.jwt_token; };

  // Columns count characters from 1 and point at where reading stopped. A missing member is
  // noticed at the closing brace: the body with only device_id and code is 33 characters long,
  // hence column 33. A repeated member is refused at the closing quote of its second key, column
  // 28, before its value is read. In arrays, values go by position: registration may drop its last
  // element, the address, but sign-in must keep a null in second place for an absent jwt, or the
  // user record lands where a string is expected.
  const Case cases[] = {
      {"empty object names the first member", pairing(), "{}",
       e + "missing field `code` at line 1 column 2"},
      {"missing member named in table order", pairing(), R"({"device_id":"d","code":"ABCDEF"})",
       e + "missing field `device_name` at line 1 column 33"},
      {"extra members are skipped", pairing([](const PairingRequest& r) {
         // An empty string counts as present, so device_name reads as "" instead of being refused
         // as missing. The members also arrive in another order than the one in which missing ones
         // are named.
         return r.code == "C" && r.device_name == "" && r.device_id == "d";
       }),
       R"({"platform":"android","device_id":"d","code":"C","device_name":""})", "ok"},
      {"null is no record", pairing(), "null",
       e + "invalid type: null, expected struct PairingRequest at line 1 column 4"},
      {"empty body", pairing(), "", e + "EOF while parsing a value at line 1 column 0"},
      {"a second value after the body", pairing(),
       R"({"code":"C","device_name":"n","device_id":"d"}{})", "^" + e + "trailing characters"},
      {"line feeds after the body", pairing(),
       "{\"code\":\"C\",\"device_name\":\"n\","
       "\"device_id\":\"d\"}\n\n",
       "ok"},

      {"repeated member refused at its key", disconnect(), R"({"device_id":"a","device_id":"b"})",
       e + "duplicate field `device_id` at line 1 column 28"},
      {"an unknown key twice reads",
       disconnect([](const DisconnectRequest& r) { return r.device_id == "a"; }),
       R"({"x":1,"device_id":"a","x":[2]})", "ok"},
      {"array of one", disconnect([](const DisconnectRequest& r) { return r.device_id == "a"; }),
       R"(["a"])", "ok"},
      {"array of two", disconnect(), R"(["a","b"])", "^" + e + "trailing characters"},
      {"empty array", disconnect(), "[]",
       "^" + e + "invalid length 0, expected struct DisconnectRequest with 1 element"},

      {"direction by name", prepare(SyncDirection::Export), R"({"direction":"export"})", "ok"},
      {"direction as a unit object", prepare(SyncDirection::Import),
       R"({"direction":{"import":null}})", "ok"},
      {"direction in capitals", prepare(), R"({"direction":"Export"})",
       "^" + e + "unknown variant `Export`, expected `export` or `import`"},
      {"direction null", prepare(), R"({"direction":null})", "^" + e + "expected value"},
      {"direction object with a value", prepare(), R"({"direction":{"import":1}})",
       "^" + e + "invalid type: integer `1`, expected unit"},

      {"registration without an address", registration(no_ip),
       R"({"device_id":"A","device_name":"P","device_type":"android"})", "ok"},
      {"registration with a null address", registration(no_ip),
       R"({"device_id":"A","device_name":"P","device_type":"android","device_ip":null})", "ok"},
      {"registration without a type", registration(), R"({"device_id":"A","device_name":"P"})",
       "^" + e + "missing field `device_type`"},
      {"registration array of three", registration(no_ip), R"(["A","P","android"])", "ok"},
      {"registration array of two", registration(), R"(["A","P"])",
       "^" + e + "invalid length 2, expected struct DeviceRegisterRequest with 4 elements"},

      {"sign-in without a jwt", login(no_jwt), R"({"token":"t","user_info":)" + user + "}", "ok"},
      {"sign-in with a null jwt", login(no_jwt),
       R"({"token":"t","jwt_token":null,"user_info":)" + user + "}", "ok"},
      {"sign-in array with a null jwt", login(no_jwt), R"(["t",null,)" + user + "]", "ok"},
      {"sign-in array without the user", login(), R"(["t",null])",
       "^" + e + "invalid length 2, expected struct DesktopLoginRequest with 3 elements"},
      {"sign-in array without the jwt", login(), R"(["t",)" + user + "]",
       "^" + e + "invalid type: map, expected a string"},
      {"user null", login(), R"({"token":"t","user_info":null})",
       "^" + e + "invalid type: null, expected struct UserInfoData"},
      {"id as digits in a string", login(),
       R"({"token":"t","user_info":{"id":"12","nickname":"n","avatar":"","gender":1,"status":0}})",
       "^" + e + "invalid type: string \"12\", expected i64"},
      {"id with a fraction", login(),
       R"({"token":"t","user_info":{"id":1.0,"nickname":"n","avatar":"","gender":1,"status":0}})",
       "^" + e + "invalid type: floating point `1.0`, expected i64"},
      {"gender past 32 bits", login(),
       R"({"token":"t","user_info":{"id":1,"nickname":"n","avatar":"","gender":2147483648,"status":0}})",
       "^" + e + "invalid value: integer `2147483648`, expected i32"},
      {"user as an array", login([](const DesktopLoginRequest& r) {
         // The array fills id, nickname, avatar, gender and status in that order. Gender is 2 and
         // status 3, so swapping those two would fail the status test here.
         return r.user_info.id == 1 && r.user_info.nickname == "n" && r.user_info.status == 3;
       }),
       R"({"token":"t","user_info":[1,"n","a",2,3]})", "ok"},
      {"user without gender", login(),
       R"({"token":"t","user_info":{"id":1,"nickname":"n","avatar":"","status":0}})",
       "^" + e + "missing field `gender`"},
  };
  for (const auto& c : cases) {
    // For a body that should be refused, this is the complete reply text, position included.
    std::string got = c.read(c.body);
    // The mark is stripped and the rest must match at the very start: rfind with position 0 gives
    // 0 for a prefix and npos otherwise. Such rows leave the end of the reply, where the position
    // stands, unchecked. The received text is added to the message because the compared numbers
    // alone would not show what came back.
    if (!c.expect.empty() && c.expect[0] == '^') {
      EXPECT_EQ(got.rfind(c.expect.substr(1), 0), 0u) << c.name << ": " << got;
    } else {
      // The whole string must match, so a row that spells out its line and column pins them too. A
      // row expecting "ok" that was refused prints the refusal here.
      EXPECT_EQ(got, c.expect) << c.name;
    }
  }
}

// The table above compares only the body of a refusal, so the status and content type are checked
// here, on one missing-member refusal.
TEST(RequestBodies, RefusalsArePlainTextBadRequests) {
  auto read = read_pairing_request("{}");
  // An ASSERT, since the next line takes the error, which exists only when the read failed.
  ASSERT_FALSE(read);
  Reply reply = json_body_refusal(read.error());
  EXPECT_EQ(reply.status, http::status::bad_request);
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace penlark::lan_routes
