// Arc snapshots, presence logs, states, aliases and relationships through the real handler.
#include <gtest/gtest.h>

#include "storybible_commands/story_commands.h"

namespace penlark::testing {
namespace {

class CharacterRecordCommands : public StoryCommandTest {
 protected:
  void SetUp() override {
    StoryCommandTest::SetUp();
    sql("INSERT INTO characters (id, user_id, book_id, name) VALUES ('c1', 0, 1, '林远'), "
        "('c2', 0, 1, '苏晴')");
  }
};

TEST_F(CharacterRecordCommands, ArcSnapshotsByChapterIndex) {
  auto late_chapter = ok_string("create_arc_snapshot",
                                R"({"request":{"character_id":"c1","book_id":1,"chapter_index":7,)"
                                R"("arc_summary":"觉醒","growth_stage":"成长"}})");
  auto early_chapter = ok_string(
      "create_arc_snapshot", R"({"request":{"character_id":"c1","book_id":1,"chapter_index":3}})");
  EXPECT_TRUE(is_uuid_v4(late_chapter) && is_uuid_v4(early_chapter));
  sql("UPDATE character_arc_snapshots SET created_at = ?", {kMay1});
  sql("UPDATE character_arc_snapshots SET created_at = created_at + 60 WHERE chapter_index = 3");
  const std::string late =
      R"({"arcSummary":"觉醒","book_id":1,"chapterIndex":7,"characterId":"c1",)"
      R"("createdAt":"2024-05-01 10:00:00","growthStage":"成长","id":"<late>",)"
      R"("unresolvedConflict":null,"user_id":0})";
  const std::string early =
      R"({"arcSummary":null,"book_id":1,"chapterIndex":3,"characterId":"c1",)"
      R"("createdAt":"2024-05-01 10:01:00","growthStage":null,"id":"<early>",)"
      R"("unresolvedConflict":null,"user_id":0})";
  auto stand_ins = std::vector<std::pair<std::string, std::string>>{{late_chapter, "<late>"},
                                                                    {early_chapter, "<early>"}};
  EXPECT_EQ(with_stand_ins(ok("get_arc_snapshots", R"({"characterId":"c1"})"), stand_ins),
            "[" + early + "," + late + "]");
  EXPECT_EQ(with_stand_ins(ok("get_latest_arc_snapshot", R"({"characterId":"c1"})"), stand_ins),
            late);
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
  auto second = ok_string("create_presence_log",
                          R"({"request":{"character_id":"c2","chapter_id":"2","book_id":1,)"
                          R"("chapter_index":2,"presence_type":"提及","action_summary":"传闻",)"
                          R"("target_character_id":"c1"}})");
  sql("UPDATE character_presence_logs SET created_at = ?", {kMay1});
  const std::string log1 =
      R"({"actionSummary":"入城","book_id":1,"chapterId":"1","chapterIndex":1,)"
      R"("characterId":"c1","createdAt":"2024-05-01 10:00:00","id":"<1>","location":"京城",)"
      R"("presenceType":"出场","targetCharacterId":null,"user_id":0})";
  const std::string log2 =
      R"({"actionSummary":"传闻","book_id":1,"chapterId":"2","chapterIndex":2,)"
      R"("characterId":"c2","createdAt":"2024-05-01 10:00:00","id":"<2>","location":null,)"
      R"("presenceType":"提及","targetCharacterId":"c1","user_id":0})";
  auto read = [&](const char* command, const char* args) {
    return with_stand_ins(ok(command, args), {{first, "<1>"}, {second, "<2>"}});
  };
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1})"), "[" + log2 + "," + log1 + "]");
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1,"chapterId":"2"})"), "[" + log2 + "]");
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1,"chapterId":null})"),
            "[" + log2 + "," + log1 + "]");
  EXPECT_EQ(read("get_presence_logs", R"({"bookId":1,"chapterId":"9"})"), "[]");
  EXPECT_EQ(read("get_character_presence_history", R"({"characterId":"c1"})"), "[" + log1 + "]");
  EXPECT_EQ(err("get_presence_logs", R"({"bookId":1,"chapterId":2})"),
            "invalid args `chapterId` for command `get_presence_logs`: invalid type: integer `2`, "
            "expected a string");
}

TEST_F(CharacterRecordCommands, StateIsSavedOncePerCharacterAndUpdatedWhole) {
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
  EXPECT_EQ(ok("get_character_state", R"({"characterId":"c1"})"),
            R"({"book_id":1,"characterId":"c1","lastLocation":"京城","mentalState":"平静",)"
            R"("motivation":"复仇","physicalState":"疲惫","sourceChapterId":null,)"
            R"("sourceChapterIndex":null,"updatedAt":"2024-05-01 10:00:00","user_id":0})");
  EXPECT_EQ(
      ok("update_character_state", R"({"request":{"character_id":"c1","physical_state":"重伤"}})"),
      "null");
  sql("UPDATE character_states SET updated_at = ?", {kMay1});
  EXPECT_EQ(ok("get_character_state", R"({"characterId":"c1"})"),
            R"({"book_id":1,"characterId":"c1","lastLocation":null,"mentalState":null,)"
            R"("motivation":null,"physicalState":"重伤","sourceChapterId":null,)"
            R"("sourceChapterIndex":null,"updatedAt":"2024-05-01 10:00:00","user_id":0})");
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
  auto by_array = ok_string("create_character_alias", R"({"request":[1,"c1","林公子","尊称"]})");
  EXPECT_TRUE(is_uuid_v4(by_object) && is_uuid_v4(by_array));
  sql("UPDATE character_aliases SET created_at = ?", {kMay1});
  sql("UPDATE character_aliases SET created_at = created_at + 1 WHERE id = ?", {by_array});
  EXPECT_EQ(with_stand_ins(ok("get_character_aliases", R"({"characterId":"c1"})"),
                           {{by_object, "<o>"}, {by_array, "<a>"}}),
            R"([{"alias":"林公子","aliasType":"尊称","book_id":1,"characterId":"c1",)"
            R"("createdAt":"2024-05-01 10:00:01","id":"<a>","user_id":0},)"
            R"({"alias":"远哥","aliasType":"昵称","book_id":1,"characterId":"c1",)"
            R"("createdAt":"2024-05-01 10:00:00","id":"<o>","user_id":0}])");
  expect_cases({
      {"a book that does not exist", "create_character_alias",
       R"({"request":{"character_id":"c1","alias":"x","alias_type":"y","book_id":42}})",
       "创建角色别名失败: FOREIGN KEY constraint failed", true},
      {"delete", "delete_character_alias", R"({"id":")" + by_object + R"("})", "null"},
      {"delete again", "delete_character_alias", R"({"id":")" + by_object + R"("})", "null"},
  });
  EXPECT_EQ(rows("character_aliases"), 1);
}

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
  auto list = [&] {
    return with_stand_ins(ok("get_character_relationships", R"({"fromCharacterId":"c1"})"),
                          {{id, "<r>"}});
  };
  EXPECT_EQ(list(), before);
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
  EXPECT_EQ(list(), with_stand_ins(before, {{"朋友", "宿敌"},
                                            {R"("description":null)", R"("description":"反目")"},
                                            {R"("trustLevel":7)", R"("trustLevel":-3)"}}));
  expect_cases({
      {"delete", "delete_character_relationship", R"({"id":")" + id + R"("})", "null"},
      {"delete of nothing", "delete_character_relationship", R"({"id":"nope"})", "null"},
      {"gone", "get_character_relationships", R"({"fromCharacterId":"c1"})", "[]"},
  });
}

}  // namespace
}  // namespace penlark::testing
