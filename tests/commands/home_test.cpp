// The home screen's recent writings across every user's books.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Seeds books, chapters and characters through the fixture's SQL helpers, calls
// get_recent_writings through the real dispatcher, and checks the JSON list, the error text and
// the debug lines on stdout. GoogleTest builds a new fixture object for each test, so store and
// dispatcher are set up anew. Where the log is checked, capture has to start before the command
// runs.
class RecentWritings : public ManuscriptTest {};

TEST_F(RecentWritings, EmptyStoreLogsZero) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("get_recent_writings", R"({"limit":5})"), "[]");
  auto log = ::testing::internal::GetCapturedStdout();
  // With position 0, rfind can match only at the very start, so these two lines must open the log
  // in this order.
  EXPECT_EQ(log.rfind("[DEBUG] get_recent_writings 被调用: limit=Some(5)\n"
                      "[DEBUG] 数据库路径: \"" +
                          path() + "\"\n",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find("[DEBUG] 查询返回 0 条近期写作记录\n"), std::string::npos) << log;
}

// The path line doubles each backslash and leaves a quote as it stands.
TEST_F(RecentWritings, PathLineDoublesBackslashesOnly) {
  const auto data = store().root() / "da\"ta\\x";
  std::filesystem::create_directories(data / "pen_lark");
  std::filesystem::copy_file(path(), data / "pen_lark" / "tamberly.db");
  ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);  // TempEnv restores it
  // The restart derives the database path from the environment, so the variable and the copied
  // file have to be in place first.
  restart_as_at_startup();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("get_recent_writings", "{}"), "[]");
  auto log = ::testing::internal::GetCapturedStdout();
  const std::string expected =
      "[DEBUG] 数据库路径: \"" + store().root().string() + "/da\"ta\\\\x/pen_lark/tamberly.db\"\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

TEST_F(RecentWritings, LimitsDefaultCapAndNegative) {
  // Sixty books exceed the cap of 50. Times run from 1000 to 1059, so 书59 is the newest; it
  // belongs to user 2 (59 % 3), which shows that no user is filtered out.
  for (int i = 0; i < 60; ++i) insert_book(fmt::format("书{}", i), i % 3, 1000 + i);
  auto size = [&](const char* args) { return json::parse(ok("get_recent_writings", args)).size(); };
  EXPECT_EQ(size("{}"), 10u);
  EXPECT_EQ(size("[]"), 10u);
  EXPECT_EQ(size(R"({"limit":80})"), 50u);
  EXPECT_EQ(size(R"({"limit":0})"), 0u);
  // The cap does not bound a negative limit: -1 returns all 60 books.
  EXPECT_EQ(size(R"({"limit":-1})"), 60u);
  EXPECT_EQ(json::parse(ok("get_recent_writings", "{}"))[0]["book_title"], "书59");
  EXPECT_EQ(err("get_recent_writings", R"({"limit":2147483648})"),
            "invalid args `limit` for command `get_recent_writings`: invalid value: integer "
            "`2147483648`, expected i32");
}

TEST_F(RecentWritings, LatestChapterCharactersAndUndatedBooks) {
  int64_t book = insert_book("有章", 0, 500);
  int64_t older = insert_chapter(book, "旧章", 1);
  int64_t newer = insert_chapter(book, "新章", 2);
  sql("UPDATE chapters SET updated_at = 10 WHERE id = ?", {older});
  sql("UPDATE chapters SET updated_at = 20 WHERE id = ?", {newer});
  // Only two chapters exist, so an answer of 7 proves that the stored column is reported, not a
  // count of rows.
  sql("UPDATE books SET chapter_count = 7 WHERE id = ?", {book});
  for (const char* id : {"a", "b", "c"})
    sql("INSERT INTO characters (id, user_id, book_id, name) VALUES (?, 0, ?, '人')", {id, book});
  int64_t undated = insert_book("无时", 4);
  sql("UPDATE books SET updated_at = NULL WHERE id = ?", {undated});
  auto list = json::parse(ok("get_recent_writings", "{}"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["last_chapter"], "新章");
  EXPECT_EQ(list[0]["chapter_count"], 7);
  EXPECT_EQ(list[0]["character_count"], 3);
  EXPECT_EQ(list[1]["book_id"], undated);
  EXPECT_TRUE(list[1]["updated_at"].is_null());
  EXPECT_EQ(list[1]["last_chapter"], "暂无章节");
  EXPECT_EQ(list[1]["character_count"], 0);
}

TEST_F(RecentWritings, UnreadableRowFailsWithItsLine) {
  int64_t book = insert_book("书");
  // SQLite keeps text that cannot become a number as text, even in an integer column, so reading
  // the row fails.
  sql("UPDATE books SET chapter_count = 'many' WHERE id = ?", {book});
  ::testing::internal::CaptureStdout();
  auto e = err("get_recent_writings", "{}");
  auto log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(e, "解析近期写作数据失败: Invalid column type Text at index: 3, name: chapter_count");
  EXPECT_NE(log.find("[ERROR] " + e + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace penlark::testing
