// The copy of an earlier schema's worldview table into the element tables.
#include <gtest/gtest.h>

#include "commands/story_commands.h"

namespace penlark::testing {
namespace {

// Creates the older worldview_entries table beside the current schema, fills it with legacy rows
// and runs migrate_worldview_data for one book. The command sorts the rows by entry_type into
// locations, factions, rules and items and answers with the counts. The tests then read the new
// tables with SQL to check the copied values, and check that a failed run leaves nothing behind.
// The source rows stay in place, which is why a second run collides with its own copies.
class WorldviewMigration : public StoryCommandTest {
 protected:
  void SetUp() override {
    StoryCommandTest::SetUp();
    sql("CREATE TABLE worldview_entries (id TEXT PRIMARY KEY, user_id INTEGER, book_id INTEGER, "
        "name TEXT, description TEXT, entry_type TEXT, first_chapter_index INTEGER, "
        "importance INTEGER, created_at TEXT)");
  }
  // The INSERT names no columns, so its values must follow the order of the CREATE TABLE above.
  // User 7 and first chapter 2 are fixed, and name and description are built from the id.
  void legacy(const std::string& id, const std::string& type, int64_t importance = 5,
              const std::string& created_at = "2023-05-01 08:00:00", int64_t book = 1) {
    sql("INSERT INTO worldview_entries VALUES (?, 7, ?, ?, ?, ?, 2, ?, ?)",
        {id, book, "名" + id, "述" + id, type, importance, created_at});
  }
  // Counts rows of any book and any origin, including those a test inserted itself.
  int64_t copied() {
    return sql_int(
        "SELECT (SELECT COUNT(*) FROM world_locations) + "
        "(SELECT COUNT(*) FROM world_factions) + (SELECT COUNT(*) FROM world_rules) + "
        "(SELECT COUNT(*) FROM world_items)");
  }
};

TEST_F(WorldviewMigration, EachKindGoesToItsTableKeepingTheLegacyValues) {
  legacy("geo", "geography");
  legacy("org", "organization", 4);
  legacy("tech", "technology");
  legacy("magic", "magic_system", 9, "");
  legacy("cult", "culture");
  legacy("hist", "history");
  // Only the exact legacy type names are mapped. The type location and the capitalised Geography
  // both fall through to the rules, like culture and history.
  legacy("loc", "location");
  legacy("Geo", "Geography");
  // This row belongs to book 2, so the run for book 1 must pass it over: eight of the nine rows
  // are copied.
  legacy("other", "geography", 5, "2023-05-01 08:00:00", 2);
  EXPECT_EQ(ok("migrate_worldview_data", R"({"bookId":1})"),
            R"({"location_count":1,"faction_count":1,"rule_count":4,"item_count":2,)"
            R"("quest_count":0,"message":"迁移完成：地点 1 条，势力 1 条，规则 4 条，物品 2 条"})");
  EXPECT_EQ(sql_text("SELECT group_concat(id) FROM (SELECT id FROM world_rules ORDER BY rowid)"),
            "cult,hist,loc,Geo");
  // In SQLite, joining with NULL gives NULL, so a missing value in any of these columns would
  // spoil the whole text. The default date is read as UTC, giving 1682928000, and importance 5
  // makes the row core.
  EXPECT_EQ(sql_text("SELECT id || '/' || user_id || '/' || name || '/' || description || '/' || "
                     "first_chapter_index || '/' || is_core || '/' || created_at || '/' || "
                     "data_source || '/' || volume_index FROM world_locations"),
            "geo/7/名geo/述geo/2/1/1682928000/user/1");
  // Importance 4 falls just below the level that counts as core.
  EXPECT_EQ(sql_int("SELECT is_core FROM world_factions WHERE id = 'org'"), 0);
  EXPECT_GT(sql_int("SELECT created_at FROM world_items WHERE id = 'magic'"), 1682928000);
  EXPECT_EQ(rows("worldview_entries"), 9);

  // The copies keep their ids, so the delete commands reach them.
  expect_cases({
      {"delete a copied location", "delete_worldview_entry",
       R"({"id":"geo","entryType":"location"})", "null"},
      {"delete a copied faction", "delete_faction", R"({"id":"org"})", "null"},
  });
  EXPECT_EQ(rows("world_locations") + rows("world_factions"), 0);
}

TEST_F(WorldviewMigration, ASecondRunFailsOnTheFirstRowAndChangesNothing) {
  legacy("geo", "geography");
  legacy("cult", "culture");
  ASSERT_EQ(ok("migrate_worldview_data", R"({"bookId":1})"),
            R"({"location_count":1,"faction_count":0,"rule_count":1,"item_count":0,)"
            R"("quest_count":0,"message":"迁移完成：地点 1 条，势力 0 条，规则 1 条，物品 0 条"})");
  EXPECT_EQ(err("migrate_worldview_data", R"({"bookId":1})"),
            "UNIQUE constraint failed: world_locations.id");
  EXPECT_EQ(copied(), 2);
}

TEST_F(WorldviewMigration, AFailureMidwayLeavesTheTablesAsTheyWere) {
  legacy("geo", "geography");
  legacy("org", "organization");
  legacy("tech", "technology");
  legacy("cult", "culture");
  // The third copy meets an item that already carries its id.
  sql("INSERT INTO world_items (id, user_id, book_id, name, first_chapter_index, volume_index, "
      "data_source, is_core, created_at) VALUES ('tech', 0, 1, '旧物', 1, 1, 'user', 0, 1)");
  EXPECT_EQ(err("migrate_worldview_data", R"({"bookId":1})"),
            "UNIQUE constraint failed: world_items.id");
  // The one row left is the 旧物 item inserted above. The geo and org copies made before the
  // collision must have been undone.
  EXPECT_EQ(copied(), 1);
  // Mended, a rerun completes.
  sql("DELETE FROM world_items");
  EXPECT_EQ(ok("migrate_worldview_data", R"({"bookId":1})"),
            R"({"location_count":1,"faction_count":1,"rule_count":1,"item_count":1,)"
            R"("quest_count":0,"message":"迁移完成：地点 1 条，势力 1 条，规则 1 条，物品 1 条"})");
}

TEST_F(WorldviewMigration, NothingToMigrateAndUnreadableRows) {
  expect_cases({
      {"a book without legacy rows", "migrate_worldview_data", R"({"bookId":3})",
       R"({"location_count":0,"faction_count":0,"rule_count":0,"item_count":0,)"
       R"("quest_count":0,"message":"迁移完成：地点 0 条，势力 0 条，规则 0 条，物品 0 条"})"},
  });
  legacy("geo", "geography");
  sql("INSERT INTO worldview_entries VALUES ('bad', 7, 1, NULL, NULL, 'culture', 1, 1, 'x')");
  auto e = err("migrate_worldview_data", R"({"bookId":1})");
  EXPECT_EQ(e.rfind("解析旧数据失败: ", 0), 0u) << e;
  // The readable geo row is not copied either: one bad row stops the whole migration.
  EXPECT_EQ(copied(), 0);

  // Without the old table the command still succeeds, but with its own message instead of a list
  // of zero counts.
  sql("DROP TABLE worldview_entries");
  EXPECT_EQ(ok("migrate_worldview_data", R"({"bookId":1})"),
            R"({"location_count":0,"faction_count":0,"rule_count":0,"item_count":0,)"
            R"("quest_count":0,"message":"无需迁移，数据库已使用新结构"})");
}

}  // namespace
}  // namespace penlark::testing
