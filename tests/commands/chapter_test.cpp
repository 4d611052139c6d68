// Chapters through the real handler, and the book's chapter count kept in step with them.
#include <gtest/gtest.h>

#include <optional>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Sends the chapter commands through the handler and checks their answers against the rows in the
// store. Tests set up rows either with create(), which runs create_chapter and so moves the book's
// chapter_count, or with direct inserts when a user, an index or an old time matters. Triggers
// that raise an error stand in for failing steps, to show that a command's writes take effect
// together or not at all. The derived fixture further down adds threads, which a chapter delete
// must move to another chapter or remove.
class Chapters : public ManuscriptTest {
 protected:
  // The arguments are built as a json value and dumped, so quotes and line breaks in a title or
  // text are escaped. The hand-formatted arguments elsewhere do without that and suit plain text
  // only.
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
  // Doubled braces are fmt's escape for a single one, so id 7 gives {"id":7}.
  std::string id_args(int64_t id) { return fmt::format(R"({{"id":{}}})", id); }
};

TEST_F(Chapters, CreateCountsCharactersAndTheBook) {
  int64_t book = insert_book("书");
  // The text is five Chinese characters and one space. The count of 6 shows that characters are
  // counted, spaces included, and not UTF-8 bytes, which would give 5 * 3 + 1 = 16.
  int64_t id = create(book, "第一章", "你好世 界啊", 1);
  int64_t empty = create(book, "第二章", "", 2);
  EXPECT_EQ(sql_int("SELECT word_count FROM chapters WHERE id = ?", {id}), 6);
  EXPECT_EQ(sql_int("SELECT word_count FROM chapters WHERE id = ?", {empty}), 0);
  EXPECT_EQ(chapter_count(book), 2);
  // Adding chapters does not move the book in the list.
  EXPECT_EQ(sql_int("SELECT updated_at FROM books WHERE id = ?", {book}), 100);
  auto c = json::parse(ok("get_chapter", id_args(id)));
  EXPECT_EQ(c["user_id"], 0);
  EXPECT_EQ(c["is_read"], false);
  EXPECT_EQ(c["created_at"], c["updated_at"]);
  EXPECT_EQ(ok("get_chapter_count", fmt::format(R"({{"bookId":{}}})", book)), "2");
}

// A book id without a book is not an error: the command still answers with a new chapter id, and
// no book row appears as a side effect.
TEST_F(Chapters, CreateForAMissingBookStoresTheChapterOnly) {
  int64_t id = create(777, "孤", "x", 1);
  EXPECT_GT(id, 0);
  EXPECT_EQ(rows("books"), 0);
}

TEST_F(Chapters, ListsByIndexAndPages) {
  int64_t book = insert_book("书");
  EXPECT_EQ(ok("get_chapters", fmt::format(R"({{"bookId":{}}})", book)), "[]");
  // Inserted out of order, so that sorting by id instead of by index would show up in the joined
  // titles.
  for (int64_t i : {3, 1, 2, 5, 4}) insert_chapter(book, fmt::format("c{}", i), i);
  // Index 0 would put this chapter at the front of the list if the filter by book were lost.
  insert_chapter(insert_book("别的"), "other", 0);
  // Joins the titles in answer order, so one string shows both which chapters came back and how
  // they were sorted.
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
  // Offsets count from zero, so offset 3 starts at the fourth chapter. An offset past the end
  // gives an empty list. The negative values follow SQLite's LIMIT rules: limit -1 means no limit,
  // and offset -4 counts as 0.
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
  // The last argument makes user 9 the owner of the chapter, inside a book that user 0 can list.
  int64_t theirs = insert_chapter(book, "别人的", 1, 9);
  EXPECT_EQ(ok("get_chapter", id_args(theirs)), "null");
  EXPECT_EQ(ok("get_chapter", id_args(theirs + 50)), "null");
  // The list goes by book alone and still shows the other user's chapter, unlike the single read
  // above. Update and delete answer as if it did not exist.
  EXPECT_EQ(json::parse(ok("get_chapters", fmt::format(R"({{"bookId":{}}})", book))).size(), 1u);
  EXPECT_EQ(err("update_chapter", id_args(theirs)), fmt::format("章节不存在: {}", theirs));
  EXPECT_EQ(err("delete_chapter", id_args(theirs)), fmt::format("章节不存在: {}", theirs));
}

TEST_F(Chapters, UpdateKeepsWhatIsNotGiven) {
  int64_t book = insert_book("书");
  int64_t id = insert_chapter(book, "旧题", 1, 0, "旧文");
  // An explicit null means the same as a key left out: the stored text stays, and so does its word
  // count of 2.
  EXPECT_EQ(ok("update_chapter", fmt::format(R"({{"id":{},"title":"新题","content":null}})", id)),
            "null");
  auto c = json::parse(ok("get_chapter", id_args(id)));
  EXPECT_EQ(c["title"], "新题");
  EXPECT_EQ(c["content"], "旧文");
  EXPECT_EQ(c["word_count"], 2);
  // insert_chapter stores 70 as updated_at, and 70 seconds after the epoch is 00:01:10. Any other
  // time shows that the update stamped the row.
  EXPECT_NE(c["updated_at"], "1970-01-01 00:01:10");
  ok("update_chapter", fmt::format(R"({{"id":{},"content":"abc"}})", id));
  c = json::parse(ok("get_chapter", id_args(id)));
  EXPECT_EQ(c["title"], "新题");
  EXPECT_EQ(c["word_count"], 3);
  // The id is checked even when there is nothing to change.
  EXPECT_EQ(err("update_chapter", R"({"id":4242})"), "章节不存在: 4242");
}

// The times come from the commands' clock: a test pins them to the second.
TEST_F(Chapters, WritesAreStampedWithTheCommandsNow) {
  int64_t book = insert_book("书");
  set_now(1700000000);
  int64_t id = create(book, "一", "x", 1);
  auto c = json::parse(ok("get_chapter", id_args(id)));
  EXPECT_EQ(c["created_at"], "2023-11-14 22:13:20");
  EXPECT_EQ(c["updated_at"], "2023-11-14 22:13:20");
  struct Case {
    const char* what;
    std::string args;
    int64_t now;
    const char* title;
    const char* content;
    int64_t word_count;
  };
  // The cases run in order on one chapter, and each expects what the earlier ones left: the title
  // from the rename is still there after the new text. An update with nothing given still moves
  // updated_at. An empty text is a value, not a missing one, so it clears the content and sets the
  // word count to 0.
  const Case cases[] = {
      {"a rename", fmt::format(R"({{"id":{},"title":"二"}})", id), 1700000061, "二", "x", 1},
      {"a new text", fmt::format(R"({{"id":{},"content":"甲乙丙"}})", id), 1700003600, "二",
       "甲乙丙", 3},
      {"nothing given", id_args(id), 1700086400, "二", "甲乙丙", 3},
      {"both given, the text empty", fmt::format(R"({{"id":{},"title":"三","content":""}})", id),
       1700086401, "三", "", 0},
  };
  for (const Case& k : cases) {
    // Each case has a later time than the one before, so a stamp left over from an earlier update
    // cannot pass.
    set_now(k.now);
    EXPECT_EQ(ok("update_chapter", k.args), "null") << k.what;
    EXPECT_EQ(sql_int("SELECT updated_at FROM chapters WHERE id = ?", {id}), k.now) << k.what;
    EXPECT_EQ(sql_int("SELECT created_at FROM chapters WHERE id = ?", {id}), 1700000000) << k.what;
    EXPECT_EQ(sql_text("SELECT title FROM chapters WHERE id = ?", {id}), k.title) << k.what;
    EXPECT_EQ(sql_text("SELECT content FROM chapters WHERE id = ?", {id}), k.content) << k.what;
    EXPECT_EQ(sql_int("SELECT word_count FROM chapters WHERE id = ?", {id}), k.word_count)
        << k.what;
  }
  // The other columns and the book stay as they were.
  EXPECT_EQ(sql_int("SELECT book_id FROM chapters WHERE id = ?", {id}), book);
  EXPECT_EQ(sql_int("SELECT chapter_index FROM chapters WHERE id = ?", {id}), 1);
  EXPECT_EQ(chapter_count(book), 1);
  EXPECT_EQ(sql_int("SELECT updated_at FROM books WHERE id = ?", {book}), 100);
}

// The edit is one statement: a refused write says so and changes nothing, and an id that is
// not the user's chapter is told apart from a failure.
TEST_F(Chapters, UpdateFailuresAreWordedByTheirStep) {
  int64_t book = insert_book("书");
  int64_t id = insert_chapter(book, "旧题", 1, 0, "旧文");
  int64_t theirs = insert_chapter(book, "别人的", 2, 3, "他文");
  // The trigger fires when title is among the columns being set, and once per matching row.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF title ON chapters "
      "BEGIN SELECT RAISE(ABORT, '改不了'); END");
  EXPECT_EQ(err("update_chapter", fmt::format(R"({{"id":{},"title":"新"}})", id)),
            "更新章节失败: 改不了");
  // The update matches no row of this user, so the trigger never fires and the answer is "not
  // found" instead of the trigger's text. A check that looked at the id alone would report the
  // wrong failure.
  EXPECT_EQ(err("update_chapter", fmt::format(R"({{"id":{},"title":"新"}})", theirs)),
            fmt::format("章节不存在: {}", theirs));
  EXPECT_EQ(sql_text("SELECT title || content FROM chapters WHERE id = ?", {id}), "旧题旧文");
  // 70 is the time from the direct insert, so the refused update left no stamp either.
  EXPECT_EQ(sql_int("SELECT updated_at FROM chapters WHERE id = ?", {id}), 70);
  EXPECT_EQ(err("update_chapter", fmt::format(R"({{"id":{},"title":"新"}})", id + 100)),
            fmt::format("章节不存在: {}", id + 100));
  EXPECT_EQ(sql_text("SELECT title || content FROM chapters WHERE id = ?", {theirs}), "别人的他文");
}

TEST_F(Chapters, DeleteDecrementsOnceAndOnlyOnce) {
  int64_t book = insert_book("书");
  int64_t id = create(book, "一", "x", 1);
  EXPECT_EQ(ok("delete_chapter", id_args(id)), "null");
  EXPECT_EQ(chapter_count(book), 0);
  // The second delete finds no chapter and must stop before the count, which would otherwise drop
  // to -1.
  EXPECT_EQ(err("delete_chapter", id_args(id)), fmt::format("章节不存在: {}", id));
  EXPECT_EQ(chapter_count(book), 0);
}

// The writing screen's save gives every chapter a version, a layer state and a timeline
// event; the delete takes them along instead of being refused by them.
TEST_F(Chapters, DeleteTakesTheChaptersOwnRowsAlong) {
  int64_t book = insert_book("书");
  int64_t kept = create(book, "留", "x", 1);
  int64_t id = create(book, "去", "x", 2);
  // Both chapters get one row in each of the five tables, so the kept chapter shows whether the
  // delete reaches too far.
  for (int64_t c : {kept, id}) {
    ok("create_version_snapshot", fmt::format(R"({{"chapterId":{}}})", c));
    sql("INSERT INTO layer_states (user_id, chapter_id, schema_version, layer1_tone, "
        "layer1_narrative_style, layer2_unresolved_threads, layer2_arc_phase, layer3_location, "
        "layer3_time, layer3_emotional_baseline, layer3_scene_status) "
        "VALUES (0, ?, 1, '', '', '', '', '', '', '', '')",
        {c});
    sql("INSERT INTO timeline_events (id, user_id, book_id, chapter_id, chapter_index, "
        "event_type, description) VALUES (?, 0, ?, ?, 1, 'plot', 'e')",
        {fmt::format("te{}", c), book, c});
    sql("INSERT INTO plot_guides (book_id, chapter_id, intent_type, created_at, updated_at, "
        "user_id) VALUES (?, ?, 'conflict', 0, 0, 0)",
        {book, c});
    sql("INSERT INTO conflict_records (chapter_id, conflict_type, severity, description, "
        "detected_at, status, user_id) VALUES (?, 'world_rules', 'minor', 'd', 0, 'pending', 0)",
        {c});
  }
  // Transitions into and out of the chapter both lose their meaning.
  sql("INSERT INTO scene_transitions (id, user_id, book_id, from_chapter_id, to_chapter_id, "
      "to_chapter_index, transition_type) VALUES ('in', 0, ?, ?, ?, 2, 'cut'), "
      "('out', 0, ?, ?, ?, 1, 'cut'), ('other', 0, ?, NULL, ?, 1, 'cut')",
      {book, kept, id, book, id, kept, book, kept});

  EXPECT_EQ(ok("delete_chapter", id_args(id)), "null");
  EXPECT_EQ(chapter_count(book), 1);
  for (const char* table :
       {"chapter_versions", "layer_states", "timeline_events", "plot_guides", "conflict_records"}) {
    EXPECT_EQ(sql_int(fmt::format("SELECT COUNT(*) FROM {} WHERE chapter_id = ?", table), {id}), 0)
        << table;
    EXPECT_EQ(sql_int(fmt::format("SELECT COUNT(*) FROM {} WHERE chapter_id = ?", table), {kept}),
              1)
        << table;
  }
  // 'in' ends at the deleted chapter and 'out' starts from it, so both go. 'other' touches the
  // kept chapter alone and stays.
  EXPECT_EQ(sql_text("SELECT group_concat(id) FROM scene_transitions"), "other");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

// Adds threads that are planted in one chapter and may be resolved in another, since a chapter
// delete treats the two links differently.
class ChapterThreads : public Chapters {
 protected:
  // Without resolved_in the thread is active and both resolution columns are NULL. With it, the
  // resolution index is simply index + 1, not the real index of that chapter: planted at 3 and
  // resolved in chapter 5, the row stores 4.
  void thread(const std::string& id, int64_t book, int64_t chapter, int64_t index,
              std::optional<int64_t> resolved_in = std::nullopt) {
    sql("INSERT INTO foreshadowing_threads (id, user_id, book_id, chapter_id, chapter_index, "
        "thread_type, title, status, resolved_chapter_id, resolved_chapter_index) "
        "VALUES (?, 0, ?, ?, ?, 'mystery', ?, ?, ?, ?)",
        {id, book, chapter, index, id, resolved_in ? "resolved" : "active", resolved_in,
         resolved_in ? std::optional<int64_t>(index + 1) : std::nullopt});
  }
  // Puts the thread's place and state into one string, such as "12:3:active:-:-" for a thread
  // planted in chapter id 12 at index 3. The ifnull calls are needed because joining a NULL with
  // || would turn the whole result into NULL.
  std::string where(const std::string& id) {
    return sql_text(
        "SELECT chapter_id || ':' || chapter_index || ':' || status || ':' || "
        "ifnull(resolved_chapter_id, '-') || ':' || ifnull(resolved_chapter_index, '-') "
        "FROM foreshadowing_threads WHERE id = ?",
        {id});
  }
};

TEST_F(ChapterThreads, APlantedThreadMovesToTheNearestChapterEarlierFirst) {
  int64_t book = insert_book("书");
  int64_t c1 = insert_chapter(book, "一", 1);
  int64_t c3 = insert_chapter(book, "三", 3);
  int64_t c5 = insert_chapter(book, "五", 5);
  insert_chapter(book, "六", 6);
  // Index 4 in another book lies closer to 5 than index 3 does, so a search for the nearest
  // chapter that forgot the book would pick this one.
  insert_chapter(insert_book("别的书"), "别处", 4);
  thread("in5", book, c5, 5);
  thread("in1", book, c1, 1);
  thread("resolved5", book, c3, 3, c5);

  EXPECT_EQ(ok("delete_chapter", id_args(c5)), "null");
  // Chapter 6 lies nearer, but a thread moved later could land after its own resolution.
  EXPECT_EQ(where("in5"), fmt::format("{}:3:active:-:-", c3));
  // Losing the chapter of its resolution does not reopen a thread. The link becomes NULL, while
  // the status and the stored index 4 stay.
  EXPECT_EQ(where("resolved5"), fmt::format("{}:3:resolved:-:4", c3));
  EXPECT_EQ(where("in1"), fmt::format("{}:1:active:-:-", c1));

  // The first chapter has no earlier one: its thread goes to the nearest later chapter.
  EXPECT_EQ(ok("delete_chapter", id_args(c1)), "null");
  EXPECT_EQ(where("in1"), fmt::format("{}:3:active:-:-", c3));
}

// A thread needs a chapter to be planted in. With none left to move to, both threads are deleted,
// whether resolved or not.
TEST_F(ChapterThreads, WithNoChapterLeftTheThreadsPlantedInItGo) {
  int64_t book = insert_book("书");
  int64_t only = create(book, "唯一", "x", 1);
  thread("planted", book, only, 1);
  thread("planted_and_resolved", book, only, 1, only);
  EXPECT_EQ(ok("delete_chapter", id_args(only)), "null");
  EXPECT_EQ(rows("foreshadowing_threads"), 0);
  EXPECT_EQ(chapter_count(book), 0);
}

// Everything or nothing: a failing step leaves the chapter and its rows as they were.
TEST_F(ChapterThreads, AFailingStepUndoesTheWholeDelete) {
  int64_t book = insert_book("书");
  // Gives the thread somewhere to move, so that a move which was not undone would show as index 1
  // in the last check.
  insert_chapter(book, "留", 1);
  int64_t id = insert_chapter(book, "去", 2);
  thread("t", book, id, 2);
  ok("create_version_snapshot", fmt::format(R"({{"chapterId":{}}})", id));
  // A trigger on a table that belongs to the chapter makes the delete fail partway. The version,
  // the thread's place and the chapter itself must then all be as before.
  sql("CREATE TRIGGER refuse BEFORE DELETE ON timeline_events "
      "BEGIN SELECT RAISE(ABORT, '时间线坏了'); END");
  sql("INSERT INTO timeline_events (id, user_id, book_id, chapter_id, chapter_index, "
      "event_type, description) VALUES ('e', 0, ?, ?, 2, 'plot', 'e')",
      {book, id});
  EXPECT_EQ(err("delete_chapter", id_args(id)), "删除章节失败: 时间线坏了");
  EXPECT_EQ(rows("chapters"), 2);
  EXPECT_EQ(rows("chapter_versions"), 1);
  EXPECT_EQ(where("t"), fmt::format("{}:2:active:-:-", id));
}

// A failing count update must not leave a chapter stored (or removed) behind the answer.
TEST_F(Chapters, CountFailureUndoesTheRowChange) {
  int64_t book = insert_book("书");
  // Created before the trigger exists, because create_chapter itself updates the count and would
  // be refused afterwards.
  int64_t kept = create(book, "留", "x", 1);
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF chapter_count ON books "
      "BEGIN SELECT RAISE(ABORT, '计数坏了'); END");
  EXPECT_EQ(err("create_chapter",
                fmt::format(R"({{"bookId":{},"title":"新","content":"","chapterIndex":2}})", book)),
            "更新书籍章节数失败: 计数坏了");
  EXPECT_EQ(rows("chapters"), 1);
  // Create and delete share the count step, and its failure has the same wording in both. The row
  // counts show that the insert and the delete were each rolled back.
  EXPECT_EQ(err("delete_chapter", id_args(kept)), "更新书籍章节数失败: 计数坏了");
  EXPECT_EQ(rows("chapters"), 1);
  EXPECT_EQ(chapter_count(book), 1);
}

TEST_F(Chapters, InsertFailureIsACreateFailure) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON chapters BEGIN SELECT RAISE(ABORT, '满了'); END");
  int64_t book = insert_book("书");
  EXPECT_EQ(err("create_chapter",
                fmt::format(R"({{"bookId":{},"title":"新","content":"","chapterIndex":2}})", book)),
            "创建章节失败: 满了");
  // A chapter that was not stored must not be counted.
  EXPECT_EQ(chapter_count(book), 0);
}

TEST_F(Chapters, UnreadableRowFailsTheWholeList) {
  int64_t book = insert_book("书");
  insert_chapter(book, "好", 1);
  int64_t bad = insert_chapter(book, "坏", 2);
  // SQLite keeps text that is not a number as text even in an integer column, so the row is stored
  // and fails only when it is read as an integer.
  sql("UPDATE chapters SET updated_at = 'yesterday' WHERE id = ?", {bad});
  // One bad row fails the list instead of being skipped, although the chapter before it reads
  // well. The message holds the zero-based position of the column in the query, so selecting
  // another column ahead of updated_at changes this text.
  EXPECT_EQ(err("get_chapters", fmt::format(R"({{"bookId":{}}})", book)),
            "查询章节失败: Invalid column type Text at index: 9, name: updated_at");
}

TEST_F(Chapters, ArgumentRejections) {
  struct Case {
    const char* command;
    const char* args;
    const char* expected;
  };
  // A number with a decimal point is refused even when it is whole, as in 7.0. Arguments are
  // checked in order, so the missing offset is reported before the bad limit. In update_chapter
  // the null title passes and the content 5 is the first fault. 9223372036854775808 is 2^63, one
  // more than an i64 can hold.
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
  // The refused create_chapter call must have stopped before it wrote anything.
  EXPECT_EQ(rows("chapters"), 0);
}

}  // namespace
}  // namespace penlark::testing
