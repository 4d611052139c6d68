// Books through the real handler: the owner comes from the stored-user file.
#include "repositories/book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "manuscript_fixture.h"
#include "storage/user_storage.h"

namespace penlark::testing {
namespace {

// Runs book commands by name with JSON arguments, then checks both the reply and the rows in the
// database, since a reply alone would not show a wrong owner or a column changed by mistake.
class Books : public ManuscriptTest {
 protected:
  // Writes the file the commands take the owner from, so it affects the commands that run after
  // it. A failed ASSERT leaves this helper but not the test that called it; the test is marked as
  // failed and runs on.
  void store_user(int64_t id) {
    storage::StoredUserInfo user;
    user.id = id;
    user.nickname = "写手";
    auto file = storage::user_config_file_path();
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(storage::user_storage_save(*file, user));
  }
};

// With no user file the owner is 0 and the command still succeeds. An empty title is accepted, the
// type id defaults to 1 while the type name stays null, and both times start out equal.
TEST_F(Books, CreateWithoutStoredUserBelongsToUserZero) {
  int64_t id = ok_int("create_book", R"({"title":"","description":"简介","coverUrl":"c.png"})");
  EXPECT_EQ(sql_int("SELECT user_id FROM books WHERE id = ?", {id}), 0);
  // The doubled braces are literal braces to fmt; the inner pair takes the id.
  auto book = json::parse(ok("get_book", fmt::format(R"({{"id":{}}})", id)));
  EXPECT_EQ(book["title"], "");
  EXPECT_EQ(book["type_id"], 1);
  EXPECT_TRUE(book["type_name"].is_null());
  EXPECT_EQ(book["cover_url"], "c.png");
  EXPECT_EQ(book["chapter_count"], 0);
  EXPECT_EQ(book["createdAt"], book["updatedAt"]);
  EXPECT_EQ(json::parse(ok("get_books", "{}")).size(), 1u);
}

// The first book belongs to user 0 and must be out of reach once user 42 is stored. The commands
// differ in how they show that: the list leaves it out, get answers null, update fails as if the
// book did not exist, and delete succeeds with a count of 0.
TEST_F(Books, StoredUserOwnsAndFiltersEveryCommand) {
  int64_t mine_before = insert_book("零号的书", 0);
  store_user(42);
  int64_t id = ok_int("create_book", R"({"title":"四十二","typeName":"玄幻"})");
  EXPECT_EQ(sql_int("SELECT user_id FROM books WHERE id = ?", {id}), 42);
  auto list = json::parse(ok("get_books", "{}"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["type_name"], "玄幻");
  auto other = fmt::format(R"({{"id":{}}})", mine_before);
  EXPECT_EQ(ok("get_book", other), "null");
  EXPECT_EQ(err("update_book", fmt::format(R"({{"id":{},"title":"x"}})", mine_before)),
            fmt::format("书籍不存在: {}", mine_before));
  EXPECT_EQ(json::parse(ok("delete_book", other))["deletedCounts"]["books"], 0);
  // Reads the row directly, because the commands can no longer see it: neither the update nor the
  // delete touched it.
  EXPECT_EQ(sql_text("SELECT title FROM books WHERE id = ?", {mine_before}), "零号的书");
}

// A user file that does not parse is treated like a missing one: creating a book succeeds and the
// owner is 0, with no error passed on.
TEST_F(Books, BrokenUserFileMeansUserZero) {
  auto dir = store().config_home() / "com.zorvane.pen_lark";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "user.json") << "{not json";
  int64_t id = ok_int("create_book", R"({"title":"书"})");
  EXPECT_EQ(sql_int("SELECT user_id FROM books WHERE id = ?", {id}), 0);
}

// The books go in as old, undated, new and must come out as new, old, undated, so neither
// insertion order nor its reverse would pass.
TEST_F(Books, ListNewestFirstUndatedLast) {
  EXPECT_EQ(ok("get_books", "{}"), "[]");
  int64_t old_book = insert_book("旧", 0, 100);
  int64_t undated = insert_book("无", 0, 0);
  // Sets a real NULL in place of the 0 given at insertion. SQLite sorts NULL below any number,
  // which puts it last in a descending order.
  sql("UPDATE books SET updated_at = NULL WHERE id = ?", {undated});
  int64_t newer = insert_book("新", 0, 200);
  auto list = json::parse(ok("get_books", "{}"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], newer);
  EXPECT_EQ(list[1]["id"], old_book);
  EXPECT_EQ(list[2]["id"], undated);
  EXPECT_TRUE(list[2]["updatedAt"].is_null());
}

TEST_F(Books, UpdateChangesOnlyGivenMembersAndMovesToFront) {
  int64_t a = insert_book("甲", 0, 100);
  sql("UPDATE books SET description = '旧简介' WHERE id = ?", {a});
  insert_book("乙", 0, 200);
  // A null description counts as not given: the old text stays. The update still renews the time,
  // which lifts this book from 100 past the other one at 200.
  EXPECT_EQ(ok("update_book", fmt::format(R"({{"id":{},"description":null}})", a)), "null");
  auto list = json::parse(ok("get_books", "{}"));
  EXPECT_EQ(list[0]["id"], a);
  EXPECT_EQ(list[0]["title"], "甲");
  EXPECT_EQ(list[0]["description"], "旧简介");
  ok("update_book", fmt::format(R"({{"id":{},"title":"甲改","description":"新"}})", a));
  auto book = json::parse(ok("get_book", fmt::format(R"({{"id":{}}})", a)));
  EXPECT_EQ(book["title"], "甲改");
  EXPECT_EQ(book["description"], "新");
}

// The update writes its own columns only, stamped with the commands' clock: a chapter count,
// a type or a cover moved by anything else stays.
TEST_F(Books, UpdateWritesOnlyTitleDescriptionAndItsTime) {
  // The columns an update must leave alone get values that are easy to recognise, so that
  // overwriting one with a default would show.
  int64_t id = insert_book("书");
  sql("UPDATE books SET chapter_count = 7, type_name = '玄幻', cover_url = 'c', "
      "description = '旧' WHERE id = ?",
      {id});
  struct Case {
    const char* what;
    std::string args;
    int64_t now;
    const char* title;
    const char* description;
  };
  // The cases build on each other, as they run in order on the same book: the second still expects
  // the title set by the first. The third gives no member to change and yet moves the update time.
  const Case cases[] = {
      {"a title", fmt::format(R"({{"id":{},"title":"改"}})", id), 1700000000, "改", "旧"},
      {"a description", fmt::format(R"({{"id":{},"description":"新"}})", id), 1700000005, "改",
       "新"},
      {"nothing", fmt::format(R"({{"id":{}}})", id), 1700000009, "改", "新"},
  };
  for (const Case& k : cases) {
    // Each case has its own time, so a time left over from the case before cannot pass.
    set_now(k.now);
    EXPECT_EQ(ok("update_book", k.args), "null") << k.what;
    EXPECT_EQ(sql_int("SELECT updated_at FROM books WHERE id = ?", {id}), k.now) << k.what;
    EXPECT_EQ(sql_text("SELECT title FROM books WHERE id = ?", {id}), k.title) << k.what;
    EXPECT_EQ(sql_text("SELECT description FROM books WHERE id = ?", {id}), k.description)
        << k.what;
  }
  // Joins the untouched columns into one text: 7 chapters, the type 玄幻, the cover "c" and the
  // creation time 50.
  EXPECT_EQ(sql_text("SELECT chapter_count || type_name || cover_url || created_at FROM books "
                     "WHERE id = ?",
                     {id}),
            "7玄幻c50");
  // The trigger rejects updates that write the title, so it is created after the cases that need
  // them to succeed. Its message must arrive behind the command's own prefix, and the title must
  // keep its last value.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF title ON books "
      "BEGIN SELECT RAISE(ABORT, '改不了'); END");
  EXPECT_EQ(err("update_book", fmt::format(R"({{"id":{},"title":"再改"}})", id)),
            "更新书籍失败: 改不了");
  EXPECT_EQ(sql_text("SELECT title FROM books WHERE id = ?", {id}), "改");
  // No row has this id, so the row trigger does not fire and the error is the one for a missing
  // book.
  EXPECT_EQ(err("update_book", fmt::format(R"({{"id":{},"title":"再改"}})", id + 1)),
            fmt::format("书籍不存在: {}", id + 1));
}

// A new book gets type 1 by default. With the types deleted, that reference breaks the foreign
// key, and the insert must leave no row behind.
TEST_F(Books, CreateWithoutTheDefaultTypeFailsAndStoresNothing) {
  sql("DELETE FROM book_types");
  EXPECT_EQ(err("create_book", R"({"title":"书"})"), "创建书籍失败: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows("books"), 0);
}

// No book exists in this test, yet the errors speak of the arguments and not of a missing book:
// arguments are checked first. Values are not converted either, so the string "1" and the number
// 1.0 are both refused as an id.
TEST_F(Books, ArgumentRejections) {
  EXPECT_EQ(err("create_book", "{}"),
            "invalid args `title` for command `create_book`: command create_book missing "
            "required key title");
  EXPECT_EQ(err("get_book", R"({"id":"1"})"),
            "invalid args `id` for command `get_book`: invalid type: string \"1\", expected i64");
  EXPECT_EQ(err("update_book", R"({"id":1,"title":5})"),
            "invalid args `title` for command `update_book`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_EQ(err("delete_book", R"({"id":1.0})"),
            "invalid args `id` for command `delete_book`: invalid type: floating point `1.0`, "
            "expected i64");
}

}  // namespace
}  // namespace penlark::testing
