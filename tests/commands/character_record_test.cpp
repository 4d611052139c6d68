// Arc snapshots, presence logs, states, aliases and relationships through the real handler.
#include <gtest/gtest.h>

#include "commands/story_commands.h"

namespace penlark::testing {
namespace {

// Runs the commands that keep a character's records (arc snapshots, presence logs, states, aliases
// and relationships) against a small database and checks both the answers and the rows left
// behind. SetUp seeds c1 and c2 directly by SQL, and the tests then work through the commands. A
// typical test creates a record, keeps the id it gets back, overwrites the time column with kMay1
// and then compares the whole JSON text with that id swapped for a placeholder. Pinning has to
// come after the last write and before the read, since a later write may bring back the real time.
class CharacterRecordCommands : public StoryCommandTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: the two rows below point at user 0 and book 1, which this
    // class does not create itself.
    StoryCommandTest::SetUp();
    sql("INSERT INTO characters (id, user_id, book_id, name) VALUES ('c1', 0, 1, '林远'), "
        "('c2', 0, 1, '苏晴')");
  }
};

// Creation order and creation time are both arranged to disagree with the chapter index, so the
// expected order can come from chapter_index but not from either of them.
TEST_F(CharacterRecordCommands, ArcSnapshotsByChapterIndex) {
  // The later chapter, 7, is written first. A read that followed insertion order would answer 7
  // before 3 and fail the list check.
  auto late_chapter = ok_string("create_arc_snapshot",
                                R"({"request":{"character_id":"c1","book_id":1,"chapter_index":7,)"
                                R"("arc_summary":"觉醒","growth_stage":"成长"}})");
  auto early_chapter = ok_string(
      "create_arc_snapshot", R"({"request":{"character_id":"c1","book_id":1,"chapter_index":3}})");
  EXPECT_TRUE(is_uuid_v4(late_chapter) && is_uuid_v4(early_chapter));
  sql("UPDATE character_arc_snapshots SET created_at = ?", {kMay1});
  // The chapter 3 snapshot becomes a minute newer than the chapter 7 one, 10:01:00 against
  // 10:00:00. Picking the latest snapshot by created_at would therefore answer chapter 3 instead
  // of the expected 7.
  sql("UPDATE character_arc_snapshots SET created_at = created_at + 60 WHERE chapter_index = 3");
  // The answers are compared as text, so key order and spelling are part of the check. Requests
  // use snake_case, while the answer mixes camelCase keys with book_id and user_id. Optional
  // fields that were not sent, such as unresolvedConflict, come back as null rather than being
  // left out.
  const std::string late =
      R"({"arcSummary":"觉醒","book_id":1,"chapterIndex":7,"characterId":"c1",)"
      R"("createdAt":"2024-05-01 10:00:00","growthStage":"成长","id":"<late>",)"
      R"("unresolvedConflict":null,"user_id":0})";
  const std::string early =
      R"({"arcSummary":null,"book_id":1,"chapterIndex":3,"characterId":"c1",)"
      R"("createdAt":"2024-05-01 10:01:00","growthStage":null,"id":"<early>",)"
      R"("unresolvedConflict":null,"user_id":0})";
  // The ids are random UUIDs, so they are replaced by fixed marks before comparing. Sharing one
  // list between both reads also shows which snapshot stands at which position.
  auto stand_ins = std::vector<std::pair<std::string, std::string>>{{late_chapter, "<late>"},
                                                                    {early_chapter, "<early>"}};
  EXPECT_EQ(with_stand_ins(ok("get_arc_snapshots", R"({"characterId":"c1"})"), stand_ins),
            "[" + early + "," + late + "]");
  EXPECT_EQ(with_stand_ins(ok("get_latest_arc_snapshot", R"({"characterId":"c1"})"), stand_ins),
            late);
  // A case is a label, a command, its arguments and the expected text; a trailing true marks the
  // text as an error. With no snapshots the single read answers null, while the list read answers
  // an empty array.
  expect_cases({
      {"no snapshots", "get_latest_arc_snapshot", R"({"characterId":"c2"})", "null"},
      {"empty list", "get_arc_snapshots", R"({"characterId":"c2"})", "[]"},
      {"index required", "create_arc_snapshot", R"({"request":{"character_id":"c1","book_id":1}})",
       "invalid args `request` for command `create_arc_snapshot`: missing field `chapter_index`",
       true},
  });
}

TEST_F(CharacterRecordCommands, PresenceLogsByBookChapterAndCharacter) {
  auto first = ok_string("create_presence_log",
                         R"({"request":{"character_id":"c1","chapter_id":"1","book_id":1,)"
                         R"("chapter_index":1,"presence_type":"出场","action_summary":"入城",)"
                         R"("location":"京城"}})");
  // This log belongs to c2 and names c1 as its target. That sets up the history check further
  // down, where c1 must not receive a log in which it is merely the target.
  auto second = ok_string("create_presence_log",
                          R"({"request":{"character_id":"c2","chapter_id":"2","book_id":1,)"
                          R"("chapter_index":2,"presence_type":"提及","action_summary":"传闻",)"
                          R"("target_character_id":"c1"}})");
  // Both logs get the same time, so created_at cannot decide their order in the lists below.
  // Chapter 2 is still expected ahead of chapter 1, the reverse of the snapshot list.
  sql("UPDATE character_presence_logs SET created_at = ?", {kMay1});
  const std::string log1 =
      R"({"actionSummary":"入城","book_id":1,"chapterId":"1","chapterIndex":1,)"
      R"("characterId":"c1","createdAt":"2024-05-01 10:00:00","id":"<1>","location":"京城",)"
      R"("presenceType":"出场","targetCharacterId":null,"user_id":0})";
  const std::string log2 =
      R"({"actionSummary":"传闻","book_id":1,"chapterId":"2","chapterIndex":2,)"
      R"("characterId":"c2","createdAt":"2024-05-01 10:00:00","id":"<2>","location":null,)"
      R"("presenceType":"提及","targetCharacterId":"c1","user_id":0})";
  // Both ids are replaced on each read, even when one log is expected. A wrongly included log then
  // shows up in the failure as <1> or <2> instead of a random id.
  auto read = [&](const char* command, const char* args) {
    return with_stand_ins(ok(command, args), {{first, "<1>"}, {second, "<2>"}});
  };
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1})"), "[" + log2 + "," + log1 + "]");
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1,"chapterId":"2"})"), "[" + log2 + "]");
  // An explicit null means the same as leaving chapterId out: no chapter filter, so both logs come
  // back.
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1,"chapterId":null})"),
            "[" + log2 + "," + log1 + "]");
  // A chapter without logs is an empty result, not an error.
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1,"chapterId":"9"})"), "[]");
  EXPECT_EQ(read("get_character_presence_history", R"({"characterId":"c1"})"), "[" + log1 + "]");
  // Chapter ids are text in these records. The number 2 is refused instead of being converted to
  // "2", although the filter above accepts "2".
  EXPECT_EQ(err("get_presence_logs", R"({"bookId":1,"chapterId":2})"),
            "invalid args `chapterId` for command `get_presence_logs`: invalid type: integer `2`, "
            "expected a string");
}

// Saving inserts the state the first time and overwrites it afterwards, while updating demands an
// existing row. Both replace the state fields as a whole, so a field the request omits becomes
// null.
TEST_F(CharacterRecordCommands, StateIsSavedOncePerCharacterAndUpdatedWhole) {
  // The order of the cases matters because they build on one database: the update must fail while
  // c1 still has no row, and the second save must find the row of the first. That second save
  // sends book 5 and no source chapter.
  expect_cases({
      {"no state yet", "get_character_state", R"({"characterId":"c1"})", "null"},
      {"update needs a state", "update_character_state",
       R"({"request":{"character_id":"c1","physical_state":"伤"}})", "角色状态不存在: c1", true},
      {"first save inserts", "save_character_state",
       R"({"request":{"character_id":"c1","book_id":1,"physical_state":"健康",)"
       R"("mental_state":"平静","source_chapter_id":"2","source_chapter_index":2}})",
       "null"},
      {"second save keeps the stored book", "save_character_state",
       R"({"request":{"character_id":"c1","book_id":5,"physical_state":"疲惫",)"
       R"("mental_state":"平静","motivation":"复仇","last_location":"京城"}})",
       "null"},
  });
  sql("UPDATE character_states SET updated_at = ?", {kMay1});
  // The stored book stays 1 although the second save said 5. The source chapter, 2 after the first
  // save, is null because the second save did not carry it.
  EXPECT_EQ(ok("get_character_state", R"({"characterId":"c1"})"),
            R"({"book_id":1,"characterId":"c1","lastLocation":"京城","mentalState":"平静",)"
            R"("motivation":"复仇","physicalState":"疲惫","sourceChapterId":null,)"
            R"("sourceChapterIndex":null,"updatedAt":"2024-05-01 10:00:00","user_id":0})");
  // Just the physical state is sent. The read that follows therefore expects the mental state,
  // motivation and location to be cleared, not merged with what was stored.
  EXPECT_EQ(
      ok("update_character_state", R"({"request":{"character_id":"c1","physical_state":"重伤"}})"),
      "null");
  // Pinned again so that the next comparison does not depend on the time the update may have
  // written.
  sql("UPDATE character_states SET updated_at = ?", {kMay1});
  EXPECT_EQ(ok("get_character_state", R"({"characterId":"c1"})"),
            R"({"book_id":1,"characterId":"c1","lastLocation":null,"mentalState":null,)"
            R"("motivation":null,"physicalState":"重伤","sourceChapterId":null,)"
            R"("sourceChapterIndex":null,"updatedAt":"2024-05-01 10:00:00","user_id":0})");
  // Two saves and one successful update leave a single row, so the second save did not add
  // another.
  EXPECT_EQ(rows("character_states"), 1);
}

TEST_F(CharacterRecordCommands, AliasesNeedTheirTypeAndAnExistingBook) {
  EXPECT_EQ(err("create_character_alias",
                R"({"request":{"character_id":"c1","alias":"远哥","book_id":1}})"),
            "invalid args `request` for command `create_character_alias`: missing field "
            "`alias_type`");
  auto by_object =
      ok_string("create_character_alias", R"({"request":{"character_id":"c1","alias":"远哥",)"
                                          R"("alias_type":"昵称","book_id":1}})");
  // The request may also be an array, with its fields taken by position: book id, character id,
  // alias, alias type. This order differs from the one in the object form above, so changing the
  // order of the fields would break such callers.
  auto by_array = ok_string("create_character_alias", R"({"request":[1,"c1","林公子","尊称"]})");
  EXPECT_TRUE(is_uuid_v4(by_object) && is_uuid_v4(by_array));
  sql("UPDATE character_aliases SET created_at = ?", {kMay1});
  // One second separates the two aliases so that their order is certain. The newer one, made from
  // the array, is expected first.
  sql("UPDATE character_aliases SET created_at = created_at + 1 WHERE id = ?", {by_array});
  EXPECT_EQ(with_stand_ins(ok("get_character_aliases", R"({"characterId":"c1"})"),
                           {{by_object, "<o>"}, {by_array, "<a>"}}),
            R"([{"alias":"林公子","aliasType":"尊称","book_id":1,"characterId":"c1",)"
            R"("createdAt":"2024-05-01 10:00:01","id":"<a>","user_id":0},)"
            R"({"alias":"远哥","aliasType":"昵称","book_id":1,"characterId":"c1",)"
            R"("createdAt":"2024-05-01 10:00:00","id":"<o>","user_id":0}])");
  // The unknown book is stopped by the database's foreign key, and its message is passed on behind
  // the command's own prefix. Deleting the same alias twice succeeds both times, so callers need
  // not check that it still exists.
  expect_cases({
      {"a book that does not exist", "create_character_alias",
       R"({"request":{"character_id":"c1","alias":"x","alias_type":"y","book_id":42}})",
       "创建角色别名失败: FOREIGN KEY constraint failed", true},
      {"delete", "delete_character_alias", R"({"id":")" + by_object + R"("})", "null"},
      {"delete again", "delete_character_alias", R"({"id":")" + by_object + R"("})", "null"},
  });
  // Two aliases were created, one was deleted and the refused one left nothing behind.
  EXPECT_EQ(rows("character_aliases"), 1);
}

// An update may change how the relationship is described, but not who it joins or which chapter it
// came from.
TEST_F(CharacterRecordCommands, RelationshipUpdateChangesOnlyItsFourFields) {
  auto id = ok_string("create_character_relationship",
                      R"({"request":{"from_character_id":"c1","to_character_id":"c2",)"
                      R"("relation_type":"朋友","trust_level":7,"book_id":1,)"
                      R"("source_chapter_id":"1","source_chapter_index":1}})");
  sql("UPDATE character_relationships SET updated_at = ?", {kMay1});
  const std::string before =
      R"([{"book_id":1,"description":null,"fromCharacterId":"c1","id":"<r>",)"
      R"("relationType":"朋友","sourceChapterId":"1","sourceChapterIndex":1,)"
      R"("toCharacterId":"c2","trustLevel":7,"updatedAt":"2024-05-01 10:00:00","user_id":0}])";
  // Runs the command anew on each call, so the same check serves before and after the update.
  auto list = [&] {
    return with_stand_ins(ok("get_character_relationships", R"({"fromCharacterId":"c1"})"),
                          {{id, "<r>"}});
  };
  EXPECT_EQ(list(), before);
  // The update carries an unknown key, extra, which is ignored. The request without relation_type
  // names a missing relationship too, yet the answer is about the field, so arguments are checked
  // before the row is looked up. The last case shows that relationships are listed from their
  // source: c2 is the target here and gets an empty list.
  expect_cases({
      {"update", "update_character_relationship",
       R"({"request":{"id":")" + id +
           R"(","relation_type":"宿敌","trust_level":-3,"description":"反目","extra":1}})",
       "null"},
      {"missing relationship", "update_character_relationship",
       R"({"request":{"id":"nope","relation_type":"x","trust_level":1}})", "关系不存在: nope",
       true},
      {"relation type required", "update_character_relationship",
       R"({"request":{"id":"nope","trust_level":1,"description":null}})",
       "invalid args `request` for command `update_character_relationship`: missing field "
       "`relation_type`",
       true},
      {"no relations from c2", "get_character_relationships", R"({"fromCharacterId":"c2"})", "[]"},
  });
  sql("UPDATE character_relationships SET updated_at = ?", {kMay1});
  // The expected text is derived from the earlier one by plain replacement. Whatever is not
  // listed, such as both character ids, the source chapter and the book, must have stayed the
  // same.
  EXPECT_EQ(list(), with_stand_ins(before, {{"朋友", "宿敌"},
                                            {R"("description":null)", R"("description":"反目")"},
                                            {R"("trustLevel":7)", R"("trustLevel":-3)"}}));
  expect_cases({
      {"delete", "delete_character_relationship", R"({"id":")" + id + R"("})", "null"},
      {"delete of nothing", "delete_character_relationship", R"({"id":"nope"})", "null"},
      {"gone", "get_character_relationships", R"({"fromCharacterId":"c1"})", "[]"},
  });
}

// What a chapter saved again tells a second time: the same pair's relation, the same alias,
// and the chapter's presence, which the save clears before writing it anew.
TEST_F(CharacterRecordCommands, ASecondTellingUpdatesInsteadOfAdding) {
  // The chapter is spliced in twice, quoted as source_chapter_id and bare as source_chapter_index,
  // so it must be made of digits. For "2" the JSON reads
  // "source_chapter_id":"2","source_chapter_index":2.
  auto relation = [&](const char* from, const char* to, const char* type, int trust,
                      const char* chapter) {
    return ok_string("create_character_relationship",
                     std::string(R"({"request":{"book_id":1,"from_character_id":")") + from +
                         R"(","to_character_id":")" + to + R"(","relation_type":")" + type +
                         R"(","trust_level":)" + std::to_string(trust) +
                         R"(,"description":"夺剑之仇","source_chapter_id":")" + chapter +
                         R"(","source_chapter_index":)" + chapter + "}}");
  };
  auto first = relation("c1", "c2", "敌人", -3, "1");
  EXPECT_EQ(relation("c1", "c2", "敌人", -3, "1"), first);
  // Another type, trust level and chapter for the same pair still answer the first id. The type is
  // therefore not part of what identifies a relationship.
  EXPECT_EQ(relation("c1", "c2", "宿敌", -6, "2"), first);
  // Direction does count: c2 towards c1 is a relationship of its own.
  auto reverse = relation("c2", "c1", "敌人", -3, "1");
  EXPECT_NE(reverse, first);
  // Three calls from c1 to c2 share one row and the reverse call adds the second.
  EXPECT_EQ(rows("character_relationships"), 2);
  sql("UPDATE character_relationships SET updated_at = ?", {kMay1});
  EXPECT_EQ(
      with_stand_ins(ok("get_character_relationships", R"({"fromCharacterId":"c1"})"),
                     {{first, "<r>"}}),
      R"([{"book_id":1,"description":"夺剑之仇","fromCharacterId":"c1","id":"<r>",)"
      R"("relationType":"宿敌","sourceChapterId":"2","sourceChapterIndex":2,)"
      R"("toCharacterId":"c2","trustLevel":-6,"updatedAt":"2024-05-01 10:00:00","user_id":0}])");
  // Rows an earlier version left twice: the first written takes the update, none is added.
  sql("INSERT INTO character_relationships (id, user_id, book_id, from_character_id, "
      "to_character_id, relation_type) VALUES ('older-copy', 0, 1, 'c1', 'c2', '旧')");
  // Two rows now match the pair c1 to c2. The create must answer the id of the first, not
  // older-copy.
  EXPECT_EQ(relation("c1", "c2", "盟友", 4, "2"), first);
  // One row carries the new type, so the duplicate was not updated along with it.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_relationships WHERE relation_type = '盟友'"),
            1);
  // The two directions plus the copy inserted by SQL; the call above added nothing.
  EXPECT_EQ(rows("character_relationships"), 3);

  // The type is the same in each call, so the checks below vary just the character and the name.
  auto alias = [&](const char* character, const char* name) {
    return ok_string("create_character_alias",
                     std::string(R"({"request":{"book_id":1,"character_id":")") + character +
                         R"(","alias":")" + name + R"(","alias_type":"nickname"}})");
  };
  auto lao_zhang = alias("c1", "老张");
  EXPECT_EQ(alias("c1", "老张"), lao_zhang);
  EXPECT_NE(alias("c2", "老张"), lao_zhang);
  EXPECT_NE(alias("c1", "三爷"), lao_zhang);
  // Four calls leave three rows: c1 with two names and c2 with one. The repeated name for c1 gave
  // back the existing id, while the same name on c2 is a separate alias.
  EXPECT_EQ(rows("character_aliases"), 3);

  // The chapter index stays 1 whatever the chapter id is. A delete that went by the index would
  // also remove the log of chapter "2" and fail the final count.
  auto presence = [&](const char* character, const char* chapter, int64_t book) {
    ok_string("create_presence_log",
              std::string(R"({"request":{"book_id":)") + std::to_string(book) +
                  R"(,"character_id":")" + character + R"(","chapter_id":")" + chapter +
                  R"(","chapter_index":1,"presence_type":"appear","action_summary":"现身"}})");
  };
  // A second book gets a log with the same chapter id "1", which shows that the delete is limited
  // to the given book.
  int64_t other_book = insert_book("别册");
  presence("c1", "1", 1);
  presence("c2", "1", 1);
  presence("c1", "2", 1);
  presence("c1", "1", other_book);
  // One call clears the logs of both characters in the chapter. Repeating it when nothing is left
  // still succeeds, so a save can clear first without checking whether anything was written
  // before.
  expect_cases({
      {"the chapter's logs go", "delete_chapter_presence_logs", R"({"bookId":1,"chapterId":"1"})",
       "null"},
      {"again is no failure", "delete_chapter_presence_logs", R"({"bookId":1,"chapterId":"1"})",
       "null"},
      {"the chapter's id is a text", "delete_chapter_presence_logs",
       R"({"bookId":1,"chapterId":1})",
       "invalid args `chapterId` for command `delete_chapter_presence_logs`: invalid type: "
       "integer `1`, expected a string",
       true},
  });
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_presence_logs WHERE book_id = 1 AND "
                    "chapter_id = '1'"),
            0);
  // The survivors are chapter "2" of book 1 and chapter "1" of the other book.
  EXPECT_EQ(rows("character_presence_logs"), 2);
}

}  // namespace
}  // namespace penlark::testing
