// What the loader makes of each kind of file text: records, refusals with their exact
// descriptions and positions, and texts that count as no user.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "storage/user_storage.h"
#include "support/temp_env.h"

namespace penlark::storage {
namespace {

using penlark::testing::TempEnv;

// The file form of a user, with one member's value text replaced.
std::string file_with(const std::string& key, const std::string& value) {
  auto v = [&](const std::string& k, const std::string& dflt) { return k == key ? value : dflt; };
  return "{\n"
         "  \"id\": " +
         v("id", "1") +
         ",\n"
         "  \"nickname\": " +
         v("nickname", "\"Lin\"") +
         ",\n"
         "  \"avatar\": " +
         v("avatar", "\"a.png\"") +
         ",\n"
         "  \"gender\": " +
         v("gender", "1") +
         ",\n"
         "  \"status\": " +
         v("status", "0") +
         ",\n"
         "  \"login_time\": " +
         v("login_time", "\"2024-01-02 03:04:05\"") +
         ",\n"
         "  \"device_info\": null\n"
         "}";
}

const std::string kFlat =
    R"({"id":1,"nickname":"n","avatar":"a","gender":0,"status":0,"login_time":"t"})";

class UserFileReading : public ::testing::Test {
 protected:
  Expected<std::optional<StoredUserInfo>, std::string> load_text(const std::string& text) {
    auto path = env_.config_home() / "user.json";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return user_storage_load(path);
  }
  std::string error_of(const std::string& text) {
    auto r = load_text(text);
    if (r) return r.value() ? "<a user>" : "<no user>";
    return r.error();
  }
  StoredUserInfo user_of(const std::string& text) {
    auto r = load_text(text);
    EXPECT_TRUE(r && r.value()) << (r ? "no user" : r.error());
    return r && r.value() ? **r : StoredUserInfo{};
  }

  TempEnv env_;
};

struct Refusal {
  const char* name;
  std::string text;
  const char* error;
};

TEST_F(UserFileReading, RefusedTextsGiveTheReadersDescriptionAndPlace) {
  const Refusal cases[] = {
      {"empty object", "{}", "反序列化失败: missing field `id` at line 1 column 2"},
      {"missing nickname", R"({"id":1})",
       "反序列化失败: missing field `nickname` at line 1 column 8"},
      {"id as string", file_with("id", "\"7\""),
       "反序列化失败: invalid type: string \"7\", expected i64 at line 2 column 11"},
      {"id as string with escapes", file_with("id", R"("7\n\u0001")"),
       "反序列化失败: invalid type: string \"7\\n\\u{1}\", expected i64 at line 2 column 19"},
      {"id 1.0", file_with("id", "1.0"),
       "反序列化失败: invalid type: floating point `1.0`, expected i64 at line 2 column 11"},
      {"id 1e3", file_with("id", "1e3"),
       "反序列化失败: invalid type: floating point `1000.0`, expected i64 at line 2 column 11"},
      {"id -0", file_with("id", "-0"),
       "反序列化失败: invalid type: floating point `-0.0`, expected i64 at line 2 column 10"},
      {"id above i64", file_with("id", "9223372036854775808"),
       "反序列化失败: invalid value: integer `9223372036854775808`, expected i64 at line 2 column "
       "27"},
      {"id above u64", file_with("id", "18446744073709551616"),
       "反序列化失败: invalid type: floating point `1.8446744073709552e19`, expected i64 at line 2 "
       "column 28"},
      {"id below i64", file_with("id", "-9223372036854775809"),
       "反序列化失败: invalid type: floating point `-9.223372036854776e18`, expected i64 at line 2 "
       "column 28"},
      {"id 1.", file_with("id", "1."), "反序列化失败: invalid number at line 2 column 11"},
      {"id as array", file_with("id", "[1]"),
       "反序列化失败: invalid type: sequence, expected i64 at line 2 column 8"},
      {"gender above i32", file_with("gender", "2147483648"),
       "反序列化失败: invalid value: integer `2147483648`, expected i32 at line 5 column 22"},
      {"status below i32", file_with("status", "-2147483649"),
       "反序列化失败: invalid value: integer `-2147483649`, expected i32 at line 6 column 23"},
      {"status null", file_with("status", "null"),
       "反序列化失败: invalid type: null, expected i32 at line 6 column 16"},
      {"gender 07", file_with("gender", "07"), "反序列化失败: invalid number at line 5 column 14"},
      {"gender lone minus", file_with("gender", "-"),
       "反序列化失败: invalid number at line 5 column 14"},
      {"gender plus sign", file_with("gender", "+1"),
       "反序列化失败: expected value at line 5 column 13"},
      {"gender 1.5", file_with("gender", "1.5"),
       "反序列化失败: invalid type: floating point `1.5`, expected i32 at line 5 column 15"},
      {"gender true", file_with("gender", "true"),
       "反序列化失败: invalid type: boolean `true`, expected i32 at line 5 column 16"},
      {"nickname number", file_with("nickname", "5"),
       "反序列化失败: invalid type: integer `5`, expected a string at line 3 column 15"},
      {"token number", R"({"jwt_token":5})",
       "反序列化失败: invalid type: integer `5`, expected a string at line 1 column 14"},
      {"duplicate key", R"({"id":1,"id":2})",
       "反序列化失败: duplicate field `id` at line 1 column 12"},
      {"duplicate null token", R"({"jwt_token":null,"jwt_token":"x"})",
       "反序列化失败: duplicate field `jwt_token` at line 1 column 29"},
      {"device without id",
       kFlat.substr(0, kFlat.size() - 1) + R"(,"device_info":{"device_name":"p"}})",
       "反序列化失败: missing field `device_id` at line 1 column 108"},
      {"trailing text", kFlat + " x", "反序列化失败: trailing characters at line 1 column 77"},
      {"second object", kFlat + "{}", "反序列化失败: trailing characters at line 1 column 76"},
      {"unclosed", kFlat.substr(0, kFlat.size() - 1),
       "反序列化失败: EOF while parsing an object at line 1 column 74"},
      {"empty file", "", "反序列化失败: EOF while parsing a value at line 1 column 0"},
      {"white space only", "  \n\t", "反序列化失败: EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF" + kFlat,
       "反序列化失败: expected value at line 1 column 1"},
      {"null", "null",
       "反序列化失败: invalid type: null, expected struct StoredUserInfo at line 1 "
       "column 4"},
      {"string", "\"x\"",
       "反序列化失败: invalid type: string \"x\", expected struct StoredUserInfo "
       "at line 1 column 3"},
      {"number", "7",
       "反序列化失败: invalid type: integer `7`, expected struct StoredUserInfo at "
       "line 1 column 1"},
      {"array of nine", R"([1,"n","a",0,0,"t",null,null,null])",
       "反序列化失败: invalid length 9, expected struct StoredUserInfo with 10 elements at line 1 "
       "column 34"},
      {"array of eleven", R"([1,"n","a",0,0,"t",null,null,null,null,5])",
       "反序列化失败: trailing characters at line 1 column 40"},
      {"device array of one", R"([1,"n","a",0,0,"t",["p"],null,null,null])",
       "反序列化失败: invalid length 1, expected struct DeviceInfo with 2 elements at line 1 "
       "column "
       "24"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << c.name;
  }
}

TEST_F(UserFileReading, MembersAtTheEdgesOfTheirRangesLoad) {
  EXPECT_EQ(user_of(file_with("id", "9223372036854775807")).id, INT64_MAX);
  EXPECT_EQ(user_of(file_with("id", "-9223372036854775808")).id, INT64_MIN);
  EXPECT_EQ(user_of(file_with("gender", "2147483647")).gender, INT32_MAX);
  EXPECT_EQ(user_of(file_with("gender", "-2147483648")).gender, INT32_MIN);
  EXPECT_EQ(user_of(file_with("status", "-2147483648")).status, INT32_MIN);
  EXPECT_EQ(user_of(file_with("id", "0")).id, 0);
}

TEST_F(UserFileReading, FileWithoutDeviceOrTokensLoadsWithNoneOfThem) {
  auto u = user_of(file_with("", ""));
  EXPECT_EQ(u.id, 1);
  EXPECT_EQ(u.nickname, "Lin");
  EXPECT_EQ(u.avatar, "a.png");
  EXPECT_EQ(u.gender, 1);
  EXPECT_EQ(u.status, 0);
  EXPECT_EQ(u.login_time, "2024-01-02 03:04:05");
  EXPECT_FALSE(u.device_info);
  EXPECT_FALSE(u.jwt_token);
  EXPECT_FALSE(u.refresh_token);
  EXPECT_FALSE(u.session_token);
  // Keys left out entirely read the same as explicit nulls.
  EXPECT_EQ(user_of(kFlat), user_of(kFlat.substr(0, kFlat.size() - 1) +
                                    R"(,"device_info":null,"jwt_token":null})"));
}

TEST_F(UserFileReading, UnknownKeysAreSkippedWhateverTheyHold) {
  auto u = user_of(R"({"extra":[1,{"x":[null,true,-1.5e-3,"\""]}],"id":5,"extra":{},)"
                   R"("nickname":"n","avatar":"a","gender":0,"status":0,"login_time":"t"})");
  EXPECT_EQ(u.id, 5);
  EXPECT_EQ(error_of(R"({"extra":[1,],"id":1})"),
            "反序列化失败: expected value at line 1 column 13");
}

TEST_F(UserFileReading, ArrayFormsReadLikeTheObject) {
  auto plain = user_of(R"([1,"n","a",0,0,"t",null,null,null,null])");
  EXPECT_EQ(plain, user_of(kFlat));
  auto full = user_of(R"( [7, "n", "a", 2, 3, "t", ["phone", "dev-1"], "j", null, "s"] )");
  EXPECT_EQ(full.id, 7);
  ASSERT_TRUE(full.device_info);
  EXPECT_EQ(full.device_info->device_name, "phone");
  EXPECT_EQ(full.device_info->device_id, "dev-1");
  EXPECT_EQ(full.jwt_token, "j");
  EXPECT_FALSE(full.refresh_token);
  EXPECT_EQ(full.session_token, "s");
}

TEST_F(UserFileReading, StringsAreUnescaped) {
  auto u = user_of(kFlat.substr(0, kFlat.size() - 1) +
                   R"(,"device_info":{"device_id":"d","device_name":"\u00e9\ud83d\ude00\n\/"}})");
  ASSERT_TRUE(u.device_info);
  EXPECT_EQ(u.device_info->device_name, "\xC3\xA9\xF0\x9F\x98\x80\n/");
  EXPECT_EQ(u.device_info->device_id, "d");
  EXPECT_EQ(user_of(kFlat + "\n\n \t").id, 1);  // white space after the record
}

TEST_F(UserFileReading, TextThatIsNotUtf8IsNoUser) {
  std::string bad = kFlat;
  bad[bad.find("\"n\"") + 1] = '\xff';
  auto r2 = load_text(bad);
  ASSERT_TRUE(r2.has_value());
  EXPECT_FALSE(r2.value().has_value());
}

TEST_F(UserFileReading, MissingFileOrFolderIsNoUser) {
  auto r = user_storage_load(env_.config_home() / "nothing" / "user.json");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r.value().has_value());
  std::filesystem::create_directories(env_.config_home() / "dir.json");
  auto d = user_storage_load(env_.config_home() / "dir.json");
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(d.value().has_value());
}

}  // namespace
}  // namespace penlark::storage
