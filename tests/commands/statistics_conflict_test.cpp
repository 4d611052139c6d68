// Writing statistics and conflict records through the real handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/story_commands.h"

namespace penlark::testing {
namespace {

// Sends statistics and conflict commands to the handler and compares the replies with literal
// JSON. StoryCommandTest supplies book 1 with chapters 1 and 2, while raw SQL adds characters and
// reads generated times back. Its expect_cases runs a list in order, so a case may depend on rows
// that an earlier one changed. The conflict test carries the same three records from creation to
// clean-up, which makes the order of its steps matter. The last test takes the store away and asks
// for the fixed option lists alone.
class StatisticsCommands : public StoryCommandTest {};

TEST_F(StatisticsCommands, TotalsSpeedAndFrequency) {
  sql("INSERT INTO characters (id, user_id, book_id, name) VALUES ('c1', 0, 1, '林远'), "
      "('c2', 0, 1, '苏晴')");
  // Logs go in through the command, and ok_string fails the test if the reply is not a JSON
  // string. The character id is pasted in unescaped, so it must hold no quote or backslash.
  auto log = [&](const char* character) {
    ok_string("create_presence_log",
              std::string(R"({"request":{"character_id":")") + character +
                  R"(","chapter_id":"1","book_id":1,"chapter_index":1,"presence_type":"p",)"
                  R"("action_summary":"a"}})");
  };
  log("c1");
  log("c1");
  log("c2");
  // Five logs would put this id at the top of the frequency list. Its absence there shows that
  // logs without a characters row are dropped, not just sorted last.
  for (int i = 0; i < 5; ++i) log("gone");  // a character that was deleted
  // The averages come from 4 words in two chapters on one day: 4 / 2 = 2 per chapter and 4 / 1 = 4
  // per day. That day is decades back, so the longest streak is 1 while the current streak and the
  // today, week and month counts are 0. A 7-day window is empty for the same reason, whereas 0 or
  // -5 days sets no window and returns the day.
  expect_cases({
      {"totals of a book written on 1970-01-01", "get_writing_stats", R"({"bookId":1})",
       R"({"avgWordsPerChapter":2,"avgWordsPerDay":4,"currentStreak":0,)"
       R"("firstWriteDate":"1970-01-01","longestStreak":1,"maxWordCount":2,"monthWords":0,)"
       R"("publishedChapters":2,"todayWords":0,"totalChapters":2,"totalWords":4,"weekWords":0,)"
       R"("writingDays":1})"},
      {"a book without chapters", "get_writing_stats", R"({"bookId":5})",
       R"({"avgWordsPerChapter":0,"avgWordsPerDay":0,"currentStreak":0,"firstWriteDate":null,)"
       R"("longestStreak":0,"maxWordCount":0,"monthWords":0,"publishedChapters":0,)"
       R"("todayWords":0,"totalChapters":0,"totalWords":0,"weekWords":0,"writingDays":0})"},
      {"every day", "get_writing_speed_data", R"({"bookId":1,"days":0})",
       R"([{"date":"1970-01-01","words":4}])"},
      {"negative days count all", "get_writing_speed_data", R"({"bookId":1,"days":-5})",
       R"([{"date":"1970-01-01","words":4}])"},
      {"the last week", "get_writing_speed_data", R"({"bookId":1,"days":7})", "[]"},
      {"days as a fraction", "get_writing_speed_data", R"({"bookId":1,"days":1.5})",
       "invalid args `days` for command `get_writing_speed_data`: invalid type: floating point "
       "`1.5`, expected i64",
       true},
      {"most frequent first, deleted characters left out", "get_character_frequency",
       R"({"bookId":1,"userId":0})",
       R"([{"appearanceCount":2,"characterId":"c1","characterName":"林远"},)"
       R"({"appearanceCount":1,"characterId":"c2","characterName":"苏晴"}])"},
      {"another user's logs", "get_character_frequency", R"({"bookId":1,"userId":1})", "[]"},
  });
}

class ConflictCommands : public StoryCommandTest {
 protected:
  // The severity is pasted between quotes unescaped. A chapter number without a row, such as 99,
  // is how the tests provoke the foreign key error.
  std::string request(const char* severity, int64_t chapter = 1) {
    return std::string(R"({"chapter_id":)") + std::to_string(chapter) +
           R"(,"conflict_type":"world_rules","severity":")" + severity +
           R"(","description":"违背设定","user_id":0})";
  }
};

TEST_F(ConflictCommands, RecordsAreWrittenInDeclaredOrderAndListedMostSevereFirst) {
  auto created = ok("create_conflict", "{\"request\":" + request("minor") + "}");
  // The command sets this time itself, so it has to be read back. The query has no WHERE and fits
  // only while the table holds a single row, that is, before the batch.
  auto detected = std::to_string(sql_int("SELECT detected_at FROM conflict_records"));
  // Comparing text instead of parsed JSON makes the key order and the explicit nulls of unset
  // fields part of the check.
  EXPECT_EQ(created, R"({"id":1,"chapter_id":1,"conflict_type":"world_rules","severity":"minor",)"
                     R"("description":"违背设定","detected_at":)" +
                         detected +
                         R"(,"resolved_at":null,"status":"pending","user_id":0,)"
                         R"("related_entity_id":null,"related_entity_name":null,)"
                         R"("fix_suggestion":null,"conflict_text":null,"text_start_position":null,)"
                         R"("text_end_position":null,"text_hash":null})");
  // These records take ids 2 (critical, chapter 1) and 3 (major, chapter 2), and the cases below
  // name them by number.
  auto batch = json::parse(ok("batch_create_conflicts", "{\"requests\":[" + request("critical") +
                                                            "," + request("major", 2) + "]}"));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[1]["id"], 3);
  auto severities = [&](const std::string& args) {
    std::string out;
    for (const auto& c : json::parse(ok("get_conflicts", args)))
      out += c["severity"].get<std::string>() + " ";
    return out;
  };
  // In order of creation this would read minor, critical, major. The helper adds a space after
  // each word, hence the one at the end.
  EXPECT_EQ(severities(R"({"bookId":1})"), "critical major minor ");
  EXPECT_EQ(json::parse(ok("get_chapter_conflicts", R"({"chapterId":1})")).size(), 2u);
  // Leaves id 1 pending, id 2 resolved and id 3 with the status Resolved, capital included; the
  // filter and the clean-up below rely on that mix. Resolving an id that does not exist answers
  // null, just like a success.
  expect_cases({
      {"resolve", "resolve_conflict", R"({"id":2})", "null"},
      {"ignore", "ignore_conflict", R"({"id":3})", "null"},
      {"reopen with any text", "update_conflict_status", R"({"id":3,"status":"Resolved"})", "null"},
      {"resolve of nothing", "resolve_conflict", R"({"id":99})", "null"},
  });
  // Needs a list of its own: the expected texts of a list are built before its first case runs, so
  // resolved_at can be read only after the list above has resolved id 2.
  expect_cases({
      {"a status filter is exact", "get_conflicts", R"({"bookId":1,"status":"resolved"})",
       R"([{"id":2,"chapter_id":1,"conflict_type":"world_rules","severity":"critical",)"
       R"("description":"违背设定","detected_at":)" +
           std::to_string(sql_int("SELECT detected_at FROM conflict_records WHERE id = 2")) +
           R"(,"resolved_at":)" +
           std::to_string(sql_int("SELECT resolved_at FROM conflict_records WHERE id = 2")) +
           R"(,"status":"resolved","user_id":0,"related_entity_id":null,)"
           R"("related_entity_name":null,"fix_suggestion":null,"conflict_text":null,)"
           R"("text_start_position":null,"text_end_position":null,"text_hash":null}])"},
  });
  // With -1 days the cut-off lies ahead of now, so id 2, resolved a moment ago, is purged; id 3
  // stays because Resolved is not resolved. The failing batch puts a valid request before one for
  // chapter 99. 4294967296 is 2^32, which would become 0 if cut to 32 bits, so it is refused.
  expect_cases({
      {"settled in the future of a negative cut-off", "cleanup_resolved_conflicts",
       R"({"days":-1})", "1"},
      {"nothing more to purge", "cleanup_resolved_conflicts", R"({"days":0})", "0"},
      {"delete", "delete_conflict", R"({"id":1})", "null"},
      {"a chapter that does not exist", "create_conflict",
       "{\"request\":" + request("minor", 99) + "}",
       "创建冲突记录失败: FOREIGN KEY constraint failed", true},
      {"a failing batch", "batch_create_conflicts",
       "{\"requests\":[" + request("minor") + "," + request("minor", 99) + "]}",
       "批量创建冲突记录失败: FOREIGN KEY constraint failed", true},
      {"days beyond 32 bits", "cleanup_resolved_conflicts", R"({"days":4294967296})",
       "invalid args `days` for command `cleanup_resolved_conflicts`: invalid value: integer "
       "`4294967296`, expected i32",
       true},
      {"an empty batch", "batch_create_conflicts", R"({"requests":[]})", "[]"},
  });
  // Id 1 was deleted and id 2 purged. A row kept from the valid half of the failing batch would
  // show up here, so this also proves that a batch is written whole or not at all.
  EXPECT_EQ(sql_text("SELECT group_concat(id || status) FROM conflict_records"), "3Resolved");
}

TEST_F(ConflictCommands, OptionListsNeedNoStore) {
  // A plain file takes the name of the store's folder, and the restart then makes start-up run
  // into it. The restart must come last for that.
  std::filesystem::remove_all(store().data_home());
  std::filesystem::create_directories(store().data_home());
  std::ofstream(store().data_home() / "pen_lark") << "";
  restart_as_at_startup();
  // The types are asked for with an array instead of an object and still come back, so the
  // arguments play no part in the answer.
  expect_cases({
      {"types", "get_conflict_types", "[1,2]",
       R"([["character_consistency","角色一致性","角色一致性"],["world_rules","世界规则","世界规则"],)"
       R"(["timeline_coherence","时间线连贯性","时间线连贯性"]])"},
      {"severities", "get_severity_levels", "",
       R"([["critical","严重","严重"],["major","重要","重要"],["minor","轻微","轻微"]])"},
      {"statuses", "get_conflict_statuses", "{}",
       R"([["pending","待处理","待处理"],["resolved","已解决","已解决"],["ignored","已忽略","已忽略"]])"},
  });
}

}  // namespace
}  // namespace penlark::testing
