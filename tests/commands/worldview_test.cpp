// Locations, rules, items, factions and quests through the real handler.
#include <gtest/gtest.h>

#include "commands/story_commands.h"

namespace penlark::testing {
namespace {

// Creates locations, rules, items, factions and quests through the handler, then checks how they
// are listed, changed and deleted. Book 1 comes from StoryCommandTest. Ids and creation times are
// generated, so the tests pin created_at to kMay1 by SQL and swap ids for markers before comparing
// whole replies as text. Some inputs are stored in a coarser form than they were sent, importance
// and quest status among them, so the expected replies differ from the requests on purpose.
class WorldviewCommands : public StoryCommandTest {};

TEST_F(WorldviewCommands, ElementsListLocationsFirstWithTheirTextIds) {
  // Importance survives only as core or not, with the threshold at 5: 4 and 1 are listed as 3,
  // while 5 and 10 are listed as 5. The replies are numbers that start again at 1 for each kind,
  // not the text ids used for deleting.
  expect_cases({
      {"a rule first, below the core threshold", "create_rule",
       R"({"bookId":1,"name":"禁飞","description":"城内禁飞","firstChapterIndex":2,)"
       R"("importance":4})",
       "1"},
      {"a location at the threshold", "create_location",
       R"({"bookId":1,"name":"京城","firstChapterIndex":-1,"importance":5})", "1"},
      {"an item far above it", "create_item",
       R"({"bookId":1,"name":"玉佩","description":null,"firstChapterIndex":3,"importance":10})",
       "1"},
      {"a second location", "create_location",
       R"({"bookId":1,"name":"江南","firstChapterIndex":4,"importance":1})", "2"},
  });
  // One time for all rows makes the literal list below possible.
  sql("UPDATE world_locations SET created_at = ?", {kMay1});
  sql("UPDATE world_rules SET created_at = ?", {kMay1});
  sql("UPDATE world_items SET created_at = ?", {kMay1});
  // The inner query fixes the order, so the ids come out joined by commas in the order the rows
  // were made.
  auto ids = [&](const char* table) {
    return sql_text(std::string("SELECT group_concat(id) FROM (SELECT id FROM ") + table +
                    " ORDER BY rowid)");
  };
  auto list = ok("get_worldview_entries", R"({"bookId":1})");
  auto parsed = json::parse(list);
  ASSERT_EQ(parsed.size(), 4u);
  // The rule was created first but is expected third: the list goes by kind, with locations, then
  // rules, then items.
  std::string jing = parsed[0]["id"], jiang = parsed[1]["id"];
  std::string rule = parsed[2]["id"], item = parsed[3]["id"];
  // Ties the listed ids to the stored ones; the literal comparison below cannot, since it replaces
  // them with markers.
  EXPECT_EQ(jing + "," + jiang, ids("world_locations"));
  // rowid is 1 for the first location, the rule and the item alike, so it identifies an entry only
  // together with its type.
  EXPECT_EQ(with_stand_ins(list, {{jing, "<l1>"}, {jiang, "<l2>"}, {rule, "<r>"}, {item, "<i>"}}),
            R"([{"book_id":1,"content":null,"createdAt":"2024-05-01 10:00:00",)"
            R"("first_chapter_index":-1,"id":"<l1>","importance":5,"order":0,)"
            R"("relatedCharacters":[],"relatedEntries":[],"rowid":1,"title":"京城",)"
            R"("type":"location","updatedAt":null},)"
            R"({"book_id":1,"content":null,"createdAt":"2024-05-01 10:00:00",)"
            R"("first_chapter_index":4,"id":"<l2>","importance":3,"order":0,)"
            R"("relatedCharacters":[],"relatedEntries":[],"rowid":2,"title":"江南",)"
            R"("type":"location","updatedAt":null},)"
            R"({"book_id":1,"content":"城内禁飞","createdAt":"2024-05-01 10:00:00",)"
            R"("first_chapter_index":2,"id":"<r>","importance":3,"order":0,)"
            R"("relatedCharacters":[],"relatedEntries":[],"rowid":1,"title":"禁飞",)"
            R"("type":"rule","updatedAt":null},)"
            R"({"book_id":1,"content":null,"createdAt":"2024-05-01 10:00:00",)"
            R"("first_chapter_index":3,"id":"<i>","importance":5,"order":0,)"
            R"("relatedCharacters":[],"relatedEntries":[],"rowid":1,"title":"玉佩",)"
            R"("type":"item","updatedAt":null}])");
  // Columns that the request does not mention get fixed values, and is_core is 0 because the
  // importance of 4 falls below 5.
  EXPECT_EQ(sql_text("SELECT data_source || '/' || volume_index || '/' || is_core || '/' || "
                     "rule_type FROM world_rules"),
            "user/1/0/setting");

  // The entry's "id" is what deleting it takes; its type must be exact.
  expect_cases({
      {"wrong case deletes nothing", "delete_worldview_entry",
       R"({"id":")" + jing + R"(","entryType":"Location"})", "null"},
      {"a faction type deletes nothing", "delete_worldview_entry",
       R"({"id":")" + rule + R"(","entryType":"faction"})", "null"},
      {"by the listed id", "delete_worldview_entry",
       R"({"id":")" + jing + R"(","entryType":"location"})", "null"},
      {"again", "delete_worldview_entry", R"({"id":")" + jing + R"(","entryType":"location"})",
       "null"},
      {"the rowid selects nothing", "delete_worldview_entry", R"({"id":"1","entryType":"rule"})",
       "null"},
  });
  // Only the call with the exact type and the text id took effect. The rule outlived both the
  // wrong type and its rowid given as an id.
  EXPECT_EQ(ids("world_locations"), jiang);
  EXPECT_EQ(rows("world_rules"), 1);
  EXPECT_EQ(ok("get_worldview_entries", R"({"bookId":2})"), "[]");
}

// The list is written from the rows as they are read: every text as stored (escaped where
// JSON needs it), both times, and a bad row in a later table still fails the whole list.
TEST_F(WorldviewCommands, ListedEntriesKeepTheirStoredTextsAndTimes) {
  // Binding the values lets the quotes, the backslash and the control characters reach the table
  // unchanged. updated_at is a day and a second after kMay1, which gives 2024-05-02 10:00:01.
  sql("INSERT INTO world_locations (id, user_id, book_id, name, description, "
      "first_chapter_index, volume_index, data_source, is_core, created_at, updated_at) "
      "VALUES (?, 0, 1, ?, ?, 7, 1, 'user', 1, ?, ?)",
      {"l\"1", "城\\南", "引\"号\n\x01\t尾", kMay1, kMay1 + 86400 + 1});
  // A NULL description must be listed as a null content, and a second before kMay1 must read
  // 09:59:59.
  sql("INSERT INTO world_rules (id, user_id, book_id, name, description, rule_type, "
      "first_chapter_index, volume_index, data_source, is_core, created_at) "
      "VALUES ('r1', 0, 1, '', NULL, 'setting', 0, 1, 'user', 0, ?)",
      {kMay1 - 1});
  const std::string listed =
      R"([{"book_id":1,"content":"引\"号\n\u0001\t尾","createdAt":"2024-05-01 10:00:00",)"
      R"("first_chapter_index":7,"id":"l\"1","importance":5,"order":0,"relatedCharacters":[],)"
      R"("relatedEntries":[],"rowid":1,"title":"城\\南","type":"location",)"
      R"("updatedAt":"2024-05-02 10:00:01"},)"
      R"({"book_id":1,"content":null,"createdAt":"2024-05-01 09:59:59","first_chapter_index":0,)"
      R"("id":"r1","importance":3,"order":0,"relatedCharacters":[],"relatedEntries":[],)"
      R"("rowid":1,"title":"","type":"rule","updatedAt":null}])";
  EXPECT_EQ(ok("get_worldview_entries", R"({"bookId":1})"), listed);
  // Asked again, the same bytes (the second answer is written into storage sized by the first).
  EXPECT_EQ(ok("get_worldview_entries", R"({"bookId":1})"), listed);

  // E5 9D 8F is one complete character, and FF can never occur in UTF-8. The first bad byte is
  // therefore at index 3, which is what the error below reports.
  sql("INSERT INTO world_items (id, user_id, book_id, name, first_chapter_index, volume_index, "
      "data_source, is_core, created_at) VALUES ('i1', 0, 1, CAST(X'E59D8FFF' AS TEXT), 0, 1, "
      "'user', 0, ?)",
      {kMay1});
  // The location and the rule still read well, yet the answer is the error alone and not a partial
  // list.
  EXPECT_EQ(err("get_worldview_entries", R"({"bookId":1})"),
            "查询世界观条目失败: Conversion error from type Text at index: 4, invalid utf-8 "
            "sequence of 1 bytes from index 3");
}

TEST_F(WorldviewCommands, FactionsCoreFirstThenNewest) {
  // Created first and below the threshold of 5, so it must be listed last. Creating a faction
  // answers with its text id, unlike the numbers that locations, rules and items return.
  auto minor = ok_string("create_faction",
                         R"({"bookId":1,"name":"散修","firstChapterIndex":1,"importance":2})");
  // No character c1 exists in this test, so a leader id is stored without needing a characters
  // row.
  auto core = ok_string("create_faction",
                        R"({"bookId":1,"name":"青云门","description":"正道","leaderCharacterId":)"
                        R"("c1","firstChapterIndex":1,"importance":7})");
  EXPECT_TRUE(is_uuid_v4(minor) && is_uuid_v4(core));
  // Equal times rule out created_at as the reason why the core faction leads the list.
  sql("UPDATE world_factions SET created_at = ?", {kMay1});
  EXPECT_EQ(with_stand_ins(ok("get_factions", R"({"bookId":1})"), {{minor, "<m>"}, {core, "<c>"}}),
            R"([{"book_id":1,"created_at":"2024-05-01 10:00:00","description":"正道",)"
            R"("first_chapter_index":1,"id":"<c>","importance":5,"leader_character_id":"c1",)"
            R"("name":"青云门","updated_at":null,"user_id":0},)"
            R"({"book_id":1,"created_at":"2024-05-01 10:00:00","description":null,)"
            R"("first_chapter_index":1,"id":"<m>","importance":3,"leader_character_id":null,)"
            R"("name":"散修","updated_at":null,"user_id":0}])");
  // Deleting an unknown id answers null, so the row count afterwards is what shows that exactly
  // one faction went.
  expect_cases({
      {"delete", "delete_faction", R"({"id":")" + core + R"("})", "null"},
      {"delete of nothing", "delete_faction", R"({"id":"nope"})", "null"},
      {"an id as a number", "delete_faction", R"({"id":3})",
       "invalid args `id` for command `delete_faction`: invalid type: integer `3`, expected a "
       "string",
       true},
  });
  EXPECT_EQ(rows("world_factions"), 1);
}

TEST_F(WorldviewCommands, QuestsMapTheirTextsLenientlyButChangeStatusStrictly) {
  // Neither done nor Main is a known value, the latter because of its capital. Creation accepts
  // both and falls back to not_started and side, as the expected list shows.
  auto id = ok_string("create_quest",
                      R"({"bookId":1,"name":"寻剑","status":"done","lineType":"Main",)"
                      R"("relatedCharacterIds":[],"relatedElementIds":[],"dependsOnIds":[],)"
                      R"("priority":2})");
  sql("UPDATE quest_nodes SET created_at = ?", {kMay1});
  const std::string quest =
      R"([{"book_id":1,"createdAt":"2024-05-01 10:00:00","data_source":"user",)"
      R"("depends_on_ids":[],"description":null,"end_chapter_index":null,"id":"<q>",)"
      R"("line_type":"side","name":"寻剑","priority":2,"related_character_ids":[],)"
      R"("related_element_ids":[],"start_chapter_index":null,"status":"not_started",)"
      R"("updatedAt":null,"user_id":0,"volume_index":1}])";
  EXPECT_EQ(with_stand_ins(ok("get_quests", R"({"bookId":1})"), {{id, "<q>"}}), quest);
  // Empty lists are stored as the text [] and not as NULL; a single NULL would turn the whole
  // concatenation into NULL.
  EXPECT_EQ(sql_text("SELECT related_character_ids || depends_on_ids FROM quest_nodes"), "[][]");
  // The first case is wrong twice, and its answer shows that the quest is looked up before the
  // status is judged. The last one likewise has a bad priority, but the missing bookId is reported
  // first.
  expect_cases({
      {"missing quest before a bad status", "update_quest_status",
       R"({"id":"nope","status":"pending"})", "任务不存在: nope", true},
      {"a status outside the four", "update_quest_status",
       R"({"id":")" + id + R"(","status":"pending"})", "无效的任务状态: pending", true},
      {"one of the four", "update_quest_status", R"({"id":")" + id + R"(","status":"completed"})",
       "null"},
      {"an id list holding a number", "create_quest",
       R"({"bookId":1,"name":"x","status":"a","lineType":"b","relatedCharacterIds":[1],)"
       R"("relatedElementIds":[],"dependsOnIds":[],"priority":1})",
       "invalid args `relatedCharacterIds` for command `create_quest`: invalid type: integer "
       "`1`, expected a string",
       true},
      {"bookId named first", "create_quest", R"({"priority":"x"})",
       "invalid args `bookId` for command `create_quest`: command create_quest missing required "
       "key bookId",
       true},
  });
  EXPECT_EQ(sql_text("SELECT status FROM quest_nodes"), "completed");
  // The status change stamps the current time, which lies after the pinned 2024 date.
  EXPECT_GT(sql_int("SELECT updated_at FROM quest_nodes"), kMay1);

  // Every optional field is filled here with values that are accepted as sent, in contrast to the
  // first quest. It also depends on that quest by id.
  auto full = ok_string("create_quest",
                        R"({"bookId":1,"name":"复仇","description":"主线","status":"in_progress",)"
                        R"("lineType":"hidden","relatedCharacterIds":["c1","c2"],)"
                        R"("relatedElementIds":["e1"],"dependsOnIds":[")" +
                            id + R"("],"startChapterIndex":3,"endChapterIndex":9,"priority":5})");
  // Id lists are kept as compact JSON text within one column. The concatenation would be NULL if a
  // chapter index had not been stored.
  EXPECT_EQ(
      sql_text("SELECT status || '/' || line_type || '/' || related_character_ids || '/' || "
               "start_chapter_index || '/' || end_chapter_index FROM quest_nodes WHERE id = ?",
               {full}),
      R"(in_progress/hidden/["c1","c2"]/3/9)");
  expect_cases({
      {"delete", "delete_quest", R"({"id":")" + full + R"("})", "null"},
      {"delete of nothing", "delete_quest", R"({"id":"nope"})", "null"},
  });
  // Deleting the dependent quest leaves the one it depended on in place.
  EXPECT_EQ(rows("quest_nodes"), 1);
}

}  // namespace
}  // namespace penlark::testing
