// The program's own table and the shell's commands, through the real handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "dispatch/dispatcher.h"
#include "support/temp_env.h"

namespace penlark::dispatch {
namespace {

TEST(CommandTable, NamesAreUnique) {
  std::set<std::string_view> names;
  for (const auto& row : build_command_table())
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice: " << row.name;
}

class ShellCommands : public ::testing::Test {
 protected:
  testing::TempEnv env;
  Runtime runtime{2, 1};
  Dispatcher dispatcher{build_command_table(), std::make_shared<const AppState>(), runtime};
};

TEST_F(ShellCommands, GreetInsertsTheName) {
  auto out = invoke_and_wait(dispatcher, "greet", R"({"name":"writer"})");
  ASSERT_TRUE(out.result) << out.result.error();
  auto text = json::parse(*out.result).get<std::string>();
  EXPECT_NE(text.find("writer"), std::string::npos) << text;
  auto missing = invoke_and_wait(dispatcher, "greet", "{}").result;
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST_F(ShellCommands, LocalIpIsAStringOrTheLookupFailure) {
  auto out = invoke_and_wait(dispatcher, "get_local_ip", "{}").result;
  if (out) {
    EXPECT_TRUE(json::parse(*out).is_string()) << *out;
  } else {
    EXPECT_EQ(out.error().rfind("获取本机IP失败: ", 0), 0u) << out.error();
  }
}

TEST_F(ShellCommands, StoredUserOnAFreshInstallIsNullAndMakesTheFolder) {
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "null");
  EXPECT_TRUE(std::filesystem::is_directory(env.config_home() / "com.zorvane.pen_lark"));
}

TEST_F(ShellCommands, StoredUserThatIsNotARecordIsRejected) {
  auto dir = env.config_home() / "com.zorvane.pen_lark";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "user.json") << "";
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().rfind("反序列化失败: ", 0), 0u) << out.error();
}

TEST_F(ShellCommands, StoredUserWithoutTokensHasNoTokenKeys) {
  auto dir = env.config_home() / "com.zorvane.pen_lark";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "user.json")
      << R"({"id":7,"nickname":"林","avatar":"","gender":1,"status":0,)"
         R"("login_time":"2024-05-01 10:00:00","device_info":null})";
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, R"({"id":7,"nickname":"林","avatar":"","gender":1,"status":0,)"
                  R"("login_time":"2024-05-01 10:00:00","device_info":null})");
}

TEST_F(ShellCommands, ClearStoredUserRemovesTheFileSoNoTokenIsReadAfter) {
  auto dir = env.config_home() / "com.zorvane.pen_lark";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "user.json")
      << R"({"id":7,"nickname":"林","avatar":"","gender":1,"status":0,)"
         R"("login_time":"2024-05-01 10:00:00","device_info":null,"jwt_token":"t"})";
  auto cleared = invoke_and_wait(dispatcher, "clear_stored_user", "{}").result;
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, "null");
  EXPECT_FALSE(std::filesystem::exists(dir / "user.json"));
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "null");
  // Signing out twice is no failure.
  auto again = invoke_and_wait(dispatcher, "clear_stored_user", "{}").result;
  EXPECT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace penlark::dispatch
