// Chapters through the real handler, and the book's chapter count kept in step with them.
#include <gtest/gtest.h>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// create() goes through the real command, while chapter_count() reads the stored column with plain
// SQL, so the tests compare what the handler did with what the table holds rather than with
// another command's answer.
class Chapters : public ManuscriptTest {
 protected:
  int64_t create(int64_t book, const std::string& title, const std::string& content,
                 int64_t index) {
    return ok_int(
        "create_chapter",
        json{{"bookId", book}, {"title", title}, {"content", content}, {"chapterIndex", index}}
            .dump());
  }
  int64_t chapter_count(int64_t book) {
    return sql_int("SELECT chapter_count FROM books WHERE id = ?", {book});
  }
  // The doubled braces are fmt's escapes for literal ones: an id of 7 gives {"id":7}.
  std::string id_args(int64_t id) { return fmt::format(R"({{"id":{}}})", id); }
};

TEST_F(Chapters, CreateCountsCharactersAndTheBook) {
  int64_t book = insert_book("书");
  int64_t id = create(book, "第一章", "你好世 界啊", 1);
  int64_t empty = create(book, "第二章", "", 2);
  // Word count here means characters, spaces included: five Han characters and one space make 6,
  // where counting UTF-8 bytes would give 16.
  EXPECT_EQ(sql_int("SELECT word_count FROM chapters WHERE id = ?", {id}), 6);
  EXPECT_EQ(sql_int("SELECT word_count FROM chapters WHERE id = ?", {empty}), 0);
  EXPECT_EQ(chapter_count(book), 2);
  // Adding chapters does not move the book in the list.
  EXPECT_EQ(sql_int("SELECT updated_at FROM books WHERE id = ?", {book}), 100);
  auto c = json::parse(ok("get_chapter", id_args(id)));
  // create() passes no user, and the row is stored under user 0, the only user whose chapters the
  // single-chapter commands will touch.
  EXPECT_EQ(c["user_id"], 0);
  EXPECT_EQ(c["is_read"], false);
  EXPECT_EQ(c["created_at"], c["updated_at"]);
  EXPECT_EQ(ok("get_chapter_count", fmt::format(R"({{"bookId":{}}})", book)), "2");
}

TEST_F(Chapters, CreateForAMissingBookStoresTheChapterOnly) {
  // No book 777 exists, yet the command still answers with an id: a missing book is not an error
  // here, and no book row is made up for it.
  int64_t id = create(777, "孤", "x", 1);
  EXPECT_GT(id, 0);
  EXPECT_EQ(rows("books"), 0);
}

TEST_F(Chapters, ListsByIndexAndPages) {
  int64_t book = insert_book("书");
  EXPECT_EQ(ok("get_chapters", fmt::format(R"({{"bookId":{}}})", book)), "[]");
  // The rows go in out of order, so c1 to c5 can only come back sorted if the query orders by
  // chapter index and not by insertion.
  for (int64_t i : {3, 1, 2, 5, 4}) insert_chapter(book, fmt::format("c{}", i), i);
  // Index 0 would sort this chapter first if the list forgot to filter by book.
  insert_chapter(insert_book("别的"), "other", 0);
  // Joins the titles in reply order, so one string comparison checks which chapters came back, how
  // many and in what order.
  auto titles = [&](const std::string& command, const std::string& args) {
    std::string out;
    for (const auto& c : json::parse(ok(command, args))) out += c["title"].get<std::string>();
    return out;
  };
  EXPECT_EQ(titles("get_chapters", fmt::format(R"({{"bookId":{}}})", book)), "c1c2c3c4c5");
  struct Case {
    int64_t offset, limit;
    const char* expected;
  };
  // With five chapters, offset 3 leaves two however large the limit, and offset 9 is past the end
  // and gives an empty list. The negative values follow SQLite: a limit of -1 means no limit, and
  // an offset of -4 counts as 0.
  for (const Case& k : {Case{0, 2, "c1c2"}, Case{3, 20, "c4c5"}, Case{9, 2, ""},
                        Case{1, -1, "c2c3c4c5"}, Case{-4, 2, "c1c2"}}) {
    EXPECT_EQ(
        titles("get_chapters_paginated",
               fmt::format(R"({{"bookId":{},"offset":{},"limit":{}}})", book, k.offset, k.limit)),
        k.expected)
        << k.offset << "," << k.limit;
  }
}

TEST_F(Chapters, SingleChapterReadsAreUserZeroOnly) {
  int64_t book = insert_book("书");
  int64_t theirs = insert_chapter(book, "别人的", 1, 9);
  // Another user's chapter and an id that does not exist get the same null, so the reply does not
  // tell them apart. The list below is not filtered by user and does return the row.
  EXPECT_EQ(ok("get_chapter", id_args(theirs)), "null");
  EXPECT_EQ(ok("get_chapter", id_args(theirs + 50)), "null");
  EXPECT_EQ(json::parse(ok("get_chapters", fmt::format(R"({{"bookId":{}}})", book))).size(), 1u);
  EXPECT_EQ(err("update_chapter", id_args(theirs)), fmt::format("章节不存在: {}", theirs));
  EXPECT_EQ(err("delete_chapter", id_args(theirs)), fmt::format("章节不存在: {}", theirs));
}

TEST_F(Chapters, UpdateKeepsWhatIsNotGiven) {
  int64_t book = insert_book("书");
  int64_t id = insert_chapter(book, "旧题", 1, 0, "旧文");
  // An explicit null counts as not given: the title changes while the content stays.
  EXPECT_EQ(ok("update_chapter", fmt::format(R"({{"id":{},"title":"新题","content":null}})", id)),
            "null");
  auto c = json::parse(ok("get_chapter", id_args(id)));
  EXPECT_EQ(c["title"], "新题");
  EXPECT_EQ(c["content"], "旧文");
  EXPECT_EQ(c["word_count"], 2);
  EXPECT_NE(c["updated_at"], "1970-01-01 00:01:10");
  // The reverse case: new content alone keeps the earlier title and recomputes the word count,
  // from 2 to 3.
  ok("update_chapter", fmt::format(R"({{"id":{},"content":"abc"}})", id));
  c = json::parse(ok("get_chapter", id_args(id)));
  EXPECT_EQ(c["title"], "新题");
  EXPECT_EQ(c["word_count"], 3);
  EXPECT_EQ(err("update_chapter", R"({"id":4242})"), "章节不存在: 4242");
}

TEST_F(Chapters, DeleteDecrementsOnceAndOnlyOnce) {
  int64_t book = insert_book("书");
  int64_t id = create(book, "一", "x", 1);
  EXPECT_EQ(ok("delete_chapter", id_args(id)), "null");
  EXPECT_EQ(chapter_count(book), 0);
  // The second delete finds no row and is refused before the count is touched; otherwise the count
  // would fall to -1.
  EXPECT_EQ(err("delete_chapter", id_args(id)), fmt::format("章节不存在: {}", id));
  EXPECT_EQ(chapter_count(book), 0);
}

TEST_F(Chapters, DeleteRefusedWhileRowsReferToTheChapter) {
  int64_t book = insert_book("书");
  int64_t id = create(book, "一", "x", 1);
  // The snapshot leaves a row that refers to the chapter, so SQLite refuses the delete. The count
  // must then stay at 1, because the chapter is still there.
  ok("create_version_snapshot", fmt::format(R"({{"chapterId":{}}})", id));
  EXPECT_EQ(err("delete_chapter", id_args(id)), "删除章节失败: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows("chapters"), 1);
  EXPECT_EQ(chapter_count(book), 1);
}

// A failing count update must not leave a chapter stored (or removed) behind the answer.
TEST_F(Chapters, CountFailureUndoesTheRowChange) {
  int64_t book = insert_book("书");
  int64_t kept = create(book, "留", "x", 1);
  // The trigger is created after the first chapter, whose own count update has to succeed.
  // RAISE(ABORT) undoes only the failing statement and leaves an open transaction standing, so the
  // chapter row changed beside it is restored only if the handler rolls the whole change back.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF chapter_count ON books "
      "BEGIN SELECT RAISE(ABORT, '计数坏了'); END");
  EXPECT_EQ(err("create_chapter",
                fmt::format(R"({{"bookId":{},"title":"新","content":"","chapterIndex":2}})", book)),
            "更新书籍章节数失败: 计数坏了");
  EXPECT_EQ(rows("chapters"), 1);
  EXPECT_EQ(err("delete_chapter", id_args(kept)), "更新书籍章节数失败: 计数坏了");
  EXPECT_EQ(rows("chapters"), 1);
  EXPECT_EQ(chapter_count(book), 1);
}

TEST_F(Chapters, InsertFailureIsACreateFailure) {
  // Here the insert itself fails, so the error carries the create prefix rather than the count
  // prefix, and the book's count stays at 0.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON chapters BEGIN SELECT RAISE(ABORT, '满了'); END");
  int64_t book = insert_book("书");
  EXPECT_EQ(err("create_chapter",
                fmt::format(R"({{"bookId":{},"title":"新","content":"","chapterIndex":2}})", book)),
            "创建章节失败: 满了");
  EXPECT_EQ(chapter_count(book), 0);
}

TEST_F(Chapters, UnreadableRowFailsTheWholeList) {
  int64_t book = insert_book("书");
  insert_chapter(book, "好", 1);
  int64_t bad = insert_chapter(book, "坏", 2);
  // SQLite keeps text that does not look like a number as text even in an integer column, so this
  // update succeeds and the fault shows only when the row is read. The readable chapter is then
  // not returned on its own either.
  sql("UPDATE chapters SET updated_at = 'yesterday' WHERE id = ?", {bad});
  EXPECT_EQ(err("get_chapters", fmt::format(R"({{"bookId":{}}})", book)),
            "查询章节失败: Invalid column type Text at index: 9, name: updated_at");
}

TEST_F(Chapters, ArgumentRejections) {
  struct Case {
    const char* command;
    const char* args;
    const char* expected;
  };
  // Each row pins the exact wording of a refusal. 7.0 is refused although it is whole, and
  // 9223372036854775808 is one more than an int64_t can hold. The paginated row has two faults, a
  // missing offset and a text limit, and the answer names the offset. In the update row the null
  // title passes and only the numeric content is refused.
  const Case cases[] = {
      {"get_chapters", "{}",
       "invalid args `bookId` for command `get_chapters`: command get_chapters missing required "
       "key bookId"},
      {"get_chapter", R"({"id":"7"})",
       "invalid args `id` for command `get_chapter`: invalid type: string \"7\", expected i64"},
      {"get_chapter", R"({"id":7.0})",
       "invalid args `id` for command `get_chapter`: invalid type: floating point `7.0`, "
       "expected i64"},
      {"get_chapters_paginated", R"({"bookId":1,"limit":"x"})",
       "invalid args `offset` for command `get_chapters_paginated`: command "
       "get_chapters_paginated missing required key offset"},
      {"create_chapter", R"({"bookId":1,"title":"t","content":"c","chapterIndex":3.0})",
       "invalid args `chapterIndex` for command `create_chapter`: invalid type: floating point "
       "`3.0`, expected i64"},
      {"update_chapter", R"({"id":1,"title":null,"content":5})",
       "invalid args `content` for command `update_chapter`: invalid type: integer `5`, "
       "expected a string"},
      {"delete_chapter", R"({"id":9223372036854775808})",
       "invalid args `id` for command `delete_chapter`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.expected) << c.args;
  EXPECT_EQ(rows("chapters"), 0);
}

}  // namespace
}  // namespace penlark::testing
