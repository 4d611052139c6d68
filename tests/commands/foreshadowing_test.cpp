// Foreshadowing threads and timeline events through the real handler.
#include <gtest/gtest.h>

#include "commands/story_commands.h"

namespace penlark::testing {
namespace {

// Creates foreshadowing threads in book 1 and follows them through update, trigger, abandon,
// delete and recovery detection. The tests plant a thread, keep the UUID it answers and use it to
// address the later commands. Times are pinned to kMay1 where a whole answer is compared, and
// checked to be later than kMay1 where the command is supposed to stamp them. Timeline events have
// their own fixture further down.
class ForeshadowingCommands : public StoryCommandTest {
 protected:
  // The extra text lands between the last field and the closing brace, so it must be empty or
  // start with a comma. An example is ,"chapterId":1 for a thread in the first chapter.
  std::string plant(const std::string& extra = "") {
    return ok_string("create_foreshadowing",
                     R"({"bookId":1,"threadType":"item","title":"玉佩","status":"active",)"
                     R"("importance":8)" +
                         extra + "}");
  }
};

// The expected answer for a thread planted without a chapter in book 1, shared by two tests.
// Chapter 2 with index 2 is the default. An empty description stays an empty string, and the
// spaces around the related character are kept.
const std::string kThread =
    R"({"abandonedAt":null,"book_id":1,"chapter_id":2,"chapter_index":2,)"
    R"("createdAt":"2024-05-01 10:00:00","description":"","id":"<t>","importance":8,)"
    R"("relatedCharacters":" 林远 ","resolutionHints":null,"resolvedAt":null,)"
    R"("resolvedChapterId":null,"resolvedChapterIndex":null,"status":"active",)"
    R"("threadType":"item","title":"玉佩","triggerConditions":null,"triggeredAt":null,)"
    R"("user_id":0})";

TEST_F(ForeshadowingCommands, ANewThreadIsPlantedInTheLatestChapterUnlessOneIsGiven) {
  // Three kinds of blank text are sent at once: an empty description, a name with spaces around it
  // and trigger conditions made of spaces. The last of these is stored as null, as kThread shows,
  // while the other two are kept as sent.
  auto id = plant(R"(,"description":"","relatedCharacters":" 林远 ","triggerConditions":"   ")");
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  sql("UPDATE foreshadowing_threads SET created_at = ?", {kMay1});
  EXPECT_EQ(with_stand_ins(ok("get_foreshadowing", R"({"bookId":1})"), {{id, "<t>"}}),
            "[" + kThread + "]");

  auto in_first = plant(R"(,"chapterId":1)");
  // Packs two columns into one number: chapter 1 with index 1 gives 1 * 10 + 1 = 11, while the
  // default chapter would give 22.
  EXPECT_EQ(
      sql_int("SELECT chapter_id * 10 + chapter_index FROM foreshadowing_threads WHERE id = ?",
              {in_first}),
      11);
  // With no chapter in the book there is nothing to fall back on, so leaving out chapterId becomes
  // an error.
  int64_t empty_book = insert_book("空书");
  expect_cases({
      {"a chapter of no book of ours", "create_foreshadowing",
       R"({"bookId":1,"threadType":"item","title":"x","status":"active","importance":1,)"
       R"("chapterId":99})",
       "创建伏笔失败: 章节不存在: 99", true},
      {"a book without chapters", "create_foreshadowing",
       R"({"bookId":)" + std::to_string(empty_book) +
           R"(,"threadType":"item","title":"x","status":"active","importance":1})",
       "创建伏笔失败: 该书还没有章节，伏笔需要关联一个章节", true},
      {"the type is required, whatever else comes", "create_foreshadowing",
       R"({"bookId":1,"type":"item","title":"x","status":"active","importance":1})",
       "invalid args `threadType` for command `create_foreshadowing`: command "
       "create_foreshadowing missing required key threadType",
       true},
  });
  // The two planted threads; the three refused calls stored nothing.
  EXPECT_EQ(rows("foreshadowing_threads"), 2);
}

TEST_F(ForeshadowingCommands, UpdateMergesGivenArgumentsAndStampsAResolution) {
  auto id = plant(R"(,"description":"","relatedCharacters":" 林远 ")");
  sql("UPDATE foreshadowing_threads SET created_at = ?", {kMay1});
  auto read = [&] {
    return with_stand_ins(ok("get_foreshadowing", R"({"bookId":1})"), {{id, "<t>"}});
  };
  // An unfinished JSON object that stops after the id. Each use adds further fields, starting with
  // a comma, and the closing brace.
  const std::string update = R"({"id":")" + id + R"(")";
  // An update with just the id must leave the thread as it was, including resolvedAt, which stays
  // null while the status is active.
  expect_cases({
      {"only the id rewrites it as it was", "update_foreshadowing", update + "}", "null"},
      {"missing thread", "update_foreshadowing", R"({"id":"nope","title":"x"})", "伏笔不存在: nope",
       true},
  });
  EXPECT_EQ(read(), "[" + kThread + "]");
  // An empty string clears relatedCharacters to null, whereas description, which is not sent,
  // keeps its value. The request carries no resolution time; the command sets it because the
  // status becomes resolved.
  EXPECT_EQ(ok("update_foreshadowing",
               update + R"(,"status":"resolved","relatedCharacters":"","resolutionHints":"归还",)"
                        R"("resolvedChapterId":2,"resolvedChapterIndex":2,"importance":9})"),
            "null");
  EXPECT_GT(sql_int("SELECT resolved_at FROM foreshadowing_threads"), kMay1);
  // Pinning serves two purposes: the text comparison below, and the last check, which can then
  // tell that a new stamp was written.
  sql("UPDATE foreshadowing_threads SET resolved_at = ?", {kMay1});
  EXPECT_EQ(read(),
            "[" +
                with_stand_ins(kThread,
                               {{R"("importance":8)", R"("importance":9)"},
                                {R"("relatedCharacters":" 林远 ")", R"("relatedCharacters":null)"},
                                {R"("resolutionHints":null,"resolvedAt":null,)"
                                 R"("resolvedChapterId":null,"resolvedChapterIndex":null)",
                                 R"("resolutionHints":"归还",)"
                                 R"("resolvedAt":"2024-05-01 10:00:00",)"
                                 R"("resolvedChapterId":2,"resolvedChapterIndex":2)"},
                                {R"("status":"active")", R"("status":"resolved")"}}) +
                "]");
  // Any later update of a resolved thread stamps it again.
  EXPECT_EQ(ok("update_foreshadowing", update + R"(,"title":"玉佩之谜"})"), "null");
  EXPECT_GT(sql_int("SELECT resolved_at FROM foreshadowing_threads"), kMay1);
}

TEST_F(ForeshadowingCommands, TriggerAbandonDeleteAndStatistics) {
  auto a = plant();
  auto b = plant(R"(,"importance":3)");
  auto c = ok_string("create_foreshadowing",
                     R"({"bookId":1,"threadType":"secret","title":"身世","status":"active",)"
                     R"("importance":9})");
  // The three threads end as one triggered, one abandoned and one active. The type "secret" has no
  // place among the fixed keys of byType, so those add up to 2 while total is 3. Triggering or
  // deleting an unknown id answers null, just like a success.
  expect_cases({
      {"trigger", "trigger_foreshadowing", R"({"id":")" + a + R"("})", "null"},
      {"abandon", "abandon_foreshadowing", R"({"id":")" + b + R"("})", "null"},
      {"trigger of nothing", "trigger_foreshadowing", R"({"id":"nope"})", "null"},
      {"delete of nothing", "delete_foreshadowing", R"({"id":"nope"})", "null"},
      {"statistics", "get_foreshadowing_stats", R"({"bookId":1})",
       R"({"abandoned":1,"active":1,"byType":{"character":0,"emotion":0,"event":0,"item":2,)"
       R"("location":0,"plot":0},"resolved":0,"total":3,"triggered":1})"},
      {"statistics of an empty book", "get_foreshadowing_stats", R"({"bookId":9})",
       R"({"abandoned":0,"active":0,"byType":{"character":0,"emotion":0,"event":0,"item":0,)"
       R"("location":0,"plot":0},"resolved":0,"total":0,"triggered":0})"},
  });
  EXPECT_GT(sql_int("SELECT triggered_at FROM foreshadowing_threads WHERE id = ?", {a}), kMay1);
  // The abandon time is stored as text, so its SQLite type is checked instead of comparing it with
  // kMay1 as a number.
  EXPECT_EQ(sql_text("SELECT typeof(abandoned_at) FROM foreshadowing_threads WHERE id = ?", {b}),
            "text");
  // Importance 9 comes before 8. A triggered thread such as a still belongs to the list, while the
  // abandoned b does not.
  auto high = json::parse(ok("get_high_priority_foreshadowings", R"({"bookId":1})"));
  // Stops the test here if the size is wrong, because the next lines index into the array.
  ASSERT_EQ(high.size(), 2u);
  EXPECT_EQ(high[0]["id"], c);
  EXPECT_EQ(high[1]["id"], a);
  EXPECT_EQ(ok("delete_foreshadowing", R"({"id":")" + c + R"("})"), "null");
  EXPECT_EQ(rows("foreshadowing_threads"), 2);
}

TEST_F(ForeshadowingCommands, RecoverySuggestionsCarryTheThreadsTextId) {
  int64_t chapter = insert_chapter(1, "第三章", 3, 0, "林远摸出那块玉佩。");
  // The title and the second word of the description are the same keyword. Both are found in the
  // chapter, so the expected reason lists it twice; the first word of the description does not
  // occur there and is not listed.
  auto id = plant(R"(,"description":"祖传 玉佩")");
  // The suggestion's foreshadowingId is the table's numeric rowid. The commands take the UUID,
  // which the suggestion carries separately as threadId.
  int64_t rowid = sql_int("SELECT rowid FROM foreshadowing_threads WHERE id = ?", {id});
  expect_cases({
      {"found in the chapter", "detect_foreshadowing_recovery",
       R"({"chapterId":)" + std::to_string(chapter) + "}",
       R"([{"foreshadowingId":)" + std::to_string(rowid) +
           R"(,"title":"玉佩","confidence":9,"reason":"在章节内容中发现相关关键词：玉佩、玉佩",)"
           R"("threadId":")" +
           id + R"("}])"},
      {"a chapter that does not exist", "detect_foreshadowing_recovery", R"({"chapterId":99})",
       "[]"},
      {"the suggestion's thread id is the one the commands take", "trigger_foreshadowing",
       R"({"id":")" + id + R"("})", "null"},
  });
  // The null answer of the trigger proves nothing by itself, since an unknown id gets the same.
  // The stored status shows that the thread was really found.
  EXPECT_EQ(sql_text("SELECT status FROM foreshadowing_threads"), "triggered");
}

// Needs no rows of its own: the events refer to book 1 and its chapters 1 and 2, which the base
// set-up provides.
class TimelineCommands : public StoryCommandTest {};

TEST_F(TimelineCommands, EventsAreAddressedByTheirRowNumber) {
  // Unlike threads, events get whole numbers as ids, here 1 and 2. The event of chapter 2 is
  // created first so that id order and chapter order differ.
  expect_cases({
      {"create", "create_timeline_event",
       R"({"bookId":1,"chapterId":2,"chapterIndex":2,"eventType":"battle","description":"城破",)"
       R"("storyTime":"三月","durationHours":6,"locationId":"l1","affectedCharacters":"c1"})",
       "1"},
      {"a second, earlier in the book", "create_timeline_event",
       R"({"bookId":1,"chapterId":1,"chapterIndex":1,"eventType":"meet","description":"相遇"})",
       "2"},
  });
  sql("UPDATE timeline_events SET created_at = ?", {kMay1});
  const std::string first =
      R"({"affectedCharacters":null,"bookId":1,"chapterId":1,"chapterIndex":1,)"
      R"("createdAt":"2024-05-01 10:00:00","description":"相遇","durationHours":null,)"
      R"("eventType":"meet","id":2,"location_id":null,"storyTime":null})";
  const std::string second =
      R"({"affectedCharacters":"c1","bookId":1,"chapterId":2,"chapterIndex":2,)"
      R"("createdAt":"2024-05-01 10:00:00","description":"城破","durationHours":6,)"
      R"("eventType":"battle","id":1,"location_id":"l1","storyTime":"三月"})";
  // The list follows the chapter index, so id 2 precedes id 1. In the update an empty storyTime
  // overwrites the old text, but a null durationHours counts as not given and the 6 stays. The
  // index 3000000000 is above the 32-bit limit of 2147483647. A chapter that does not exist is
  // refused by the foreign key. Ids must be numbers, so "1" as text is rejected, while deleting id
  // 1 a second time is no error.
  expect_cases({
      {"by chapter index", "get_timeline_events", R"({"bookId":1})",
       "[" + first + "," + second + "]"},
      {"an empty story time is kept", "update_timeline_event",
       R"({"id":1,"storyTime":"","durationHours":null})", "null"},
      {"after the update", "get_timeline_events", R"({"bookId":1})",
       "[" + first + "," +
           with_stand_ins(second, {{R"("storyTime":"三月")", R"("storyTime":"")"}}) + "]"},
      {"missing event", "update_timeline_event", R"({"id":99,"description":"x"})",
       "时间线事件不存在: 99", true},
      {"an index beyond 32 bits", "create_timeline_event",
       R"({"bookId":1,"chapterId":2,"chapterIndex":3000000000,"eventType":"a","description":"b"})",
       "invalid args `chapterIndex` for command `create_timeline_event`: invalid value: integer "
       "`3000000000`, expected i32",
       true},
      {"a chapter that does not exist", "create_timeline_event",
       R"({"bookId":1,"chapterId":99,"chapterIndex":1,"eventType":"a","description":"b"})",
       "创建时间线事件失败: FOREIGN KEY constraint failed", true},
      {"delete", "delete_timeline_event", R"({"id":1})", "null"},
      {"delete of nothing", "delete_timeline_event", R"({"id":1})", "null"},
      {"an id as text", "delete_timeline_event", R"({"id":"1"})",
       "invalid args `id` for command `delete_timeline_event`: invalid type: string \"1\", "
       "expected i64",
       true},
      {"what is left", "get_timeline_events", R"({"bookId":1})", "[" + first + "]"},
  });
}

}  // namespace
}  // namespace penlark::testing
