/*
 * Checks worldview elements entered by the user: locations, rules, items and factions each have
 * their own table, and the first three are listed together as one sequence of entries. Records go
 * in through the insert functions, while raw SQL plants values those would not store and reads
 * columns directly. Importance shrinks to a core flag on the way in and returns as 5 or 3.
 * Creation times are text in the records but integer seconds in the tables.
 */
#include <gtest/gtest.h>

#include "common/time_text.h"
#include "repositories/worldview_elements.h"
#include "story_store.h"

namespace penlark::repositories::worldview {
namespace {

using testing::StoryStore;

class WorldElementsTest : public StoryStore {
 protected:
  // The default importance of 5 makes an element core. The type stays "location" for whichever
  // insert the entry is handed to.
  WorldviewEntry entry(const std::string& id, const std::string& title, int32_t importance = 5) {
    return WorldviewEntry{.id = id,
                          .user_id = 0,
                          .book_id = book_,
                          .title = title,
                          .type = "location",
                          .content = "描述",
                          .first_chapter_index = 3,
                          .importance = importance,
                          .created_at = "2024-05-01 10:00:00"};
  }
  // The name is derived from the id, so "lead" becomes "派lead" in the JSON compared below.
  Faction faction(const std::string& id, int32_t importance, const std::string& created) {
    return Faction{.id = id,
                   .book_id = book_,
                   .name = "派" + id,
                   .first_chapter_index = 1,
                   .importance = importance,
                   .created_at = created};
  }
  int64_t book_ = add_book();
};

TEST_F(WorldElementsTest, ImportanceSurvivesOnlyAsCoreFlag) {
  struct Case {
    int32_t importance;
    int32_t listed;
  };
  // The cut lies between 4 and 5: 5 and 9 both come back as 5, while 4, 0 and -1 come back as 3.
  // The original number is not kept.
  const Case cases[] = {{5, 5}, {4, 3}, {9, 5}, {0, 3}, {-1, 3}};
  for (const auto& c : cases) {
    // Ids must be unique in the table, so each case takes its own from the importance, such as
    // "loc-1" for -1.
    std::string id = "loc" + std::to_string(c.importance);
    ASSERT_TRUE(insert_world_location(path(), entry(id, id, c.importance)));
  }
  auto list = list_world_entries(path(), book_);
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), std::size(cases));
  // Cases are matched by position, which relies on locations with equal times and chapters being
  // listed in insertion order.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*list)[i].importance, cases[i].listed) << "importance " << cases[i].importance;
  }
  // A stored is_core other than exactly 1 reads as an ordinary element.
  sql("UPDATE world_locations SET is_core = 2 WHERE id = 'loc5'");
  EXPECT_EQ((*list_world_entries(path(), book_))[0].importance, 3);
}

TEST_F(WorldElementsTest, InsertsFixVolumeAndSourceAndReturnRowNumbers) {
  auto first = insert_world_location(path(), entry("a", "城"));
  auto second = insert_world_rule(path(), entry("b", "律"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 1);  // row numbers are per table
  // entry() sets none of these three values, so they come from the insert itself.
  EXPECT_EQ(
      text_of("SELECT data_source || '/' || volume_index || '/' || rule_type FROM world_rules"),
      "user/1/setting");
  EXPECT_EQ(scalar("SELECT created_at FROM world_locations"),
            datetime_text_to_unix("2024-05-01 10:00:00"));
}

TEST_F(WorldElementsTest, ListsLocationsThenRulesThenItemsWithTheirShapes) {
  auto item = entry("i1", "剑");
  item.updated_at = "2024-06-01 00:00:00";  // items keep no update time
  item.type = "location";                   // the type text chooses nothing
  // Item, rule and location go in opposite to the expected order, so the listing has to group by
  // kind rather than by insertion.
  ASSERT_TRUE(insert_world_item(path(), item));
  ASSERT_TRUE(insert_world_rule(path(), entry("r1", "律")));
  auto loc = entry("l1", "城");
  loc.updated_at = "2024-06-01 00:00:00";
  ASSERT_TRUE(insert_world_location(path(), loc));
  ASSERT_TRUE(insert_world_location(path(), entry("l2", "村")));
  ASSERT_TRUE(insert_world_location(path(), entry("other", "别书")));
  // Moves the fifth row to another book after a normal insert; the listing must then hold 4
  // entries.
  sql("UPDATE world_locations SET book_id = 999 WHERE id = 'other'");

  auto list = list_world_entries(path(), book_);
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), 4u);
  // The whole text is compared, so a renamed key or a changed null shows up. Only l1 has an update
  // time, the item's having been dropped, and "type" follows the table. rowid starts at 1 in each
  // table, so it identifies an element only together with its type.
  EXPECT_EQ(
      to_text(json(*list)),
      R"([{"book_id":)" + std::to_string(book_) +
          R"(,"content":"描述","createdAt":"2024-05-01 10:00:00","first_chapter_index":3,)"
          R"("id":"l1","importance":5,"order":0,"relatedCharacters":[],"relatedEntries":[],"rowid":1,)"
          R"("title":"城","type":"location","updatedAt":"2024-06-01 00:00:00"},)"
          R"({"book_id":)" +
          std::to_string(book_) +
          R"(,"content":"描述","createdAt":"2024-05-01 10:00:00","first_chapter_index":3,)"
          R"("id":"l2","importance":5,"order":0,"relatedCharacters":[],"relatedEntries":[],"rowid":2,)"
          R"("title":"村","type":"location","updatedAt":null},)"
          R"({"book_id":)" +
          std::to_string(book_) +
          R"(,"content":"描述","createdAt":"2024-05-01 10:00:00","first_chapter_index":3,)"
          R"("id":"r1","importance":5,"order":0,"relatedCharacters":[],"relatedEntries":[],"rowid":1,)"
          R"("title":"律","type":"rule","updatedAt":null},)"
          R"({"book_id":)" +
          std::to_string(book_) +
          R"(,"content":"描述","createdAt":"2024-05-01 10:00:00","first_chapter_index":3,)"
          R"("id":"i1","importance":5,"order":0,"relatedCharacters":[],"relatedEntries":[],"rowid":1,)"
          R"("title":"剑","type":"item","updatedAt":null}])");
  EXPECT_EQ((*list)[0].id, "l1");
  // A book without elements is a success with an empty list, not an error.
  EXPECT_TRUE(list_world_entries(path(), book_ + 1)->empty());
}

TEST_F(WorldElementsTest, BadRowInALaterKindFailsTheWholeListing) {
  ASSERT_TRUE(insert_world_location(path(), entry("l1", "城")));
  ASSERT_TRUE(insert_world_item(path(), entry("i1", "剑")));
  // SQLite keeps text that is not a number as text even in an integer column, so the reader meets
  // a type it refuses. The location is readable and comes first, yet no partial list is returned.
  sql("UPDATE world_items SET created_at = 'yesterday'");
  auto list = list_world_entries(path(), book_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, "Invalid column type Text at index: 8, name: created_at");

  // Setting created_at to 0 removes the earlier failure, so the flag is what fails now. 4294967296
  // is 2^32: cut to 32 bits it would silently read as 0, so the range has to be checked.
  sql("UPDATE world_items SET created_at = 0, is_core = 4294967296");
  EXPECT_EQ(list_world_entries(path(), book_).error().text,
            "Integer 4294967296 out of range at index 7");
}

TEST_F(WorldElementsTest, DuplicateIdIsTheEnginesConstraintFailure) {
  ASSERT_TRUE(insert_world_location(path(), entry("a", "城")));
  auto again = insert_world_location(path(), entry("a", "别"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "UNIQUE constraint failed: world_locations.id");
  // The refused insert must leave the first row as the only one.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1);
}

TEST_F(WorldElementsTest, DeleteChoosesTheTableByExactType) {
  // The same id fits in two tables because ids are unique per table, so the type alone decides
  // which row goes.
  ASSERT_TRUE(insert_world_location(path(), entry("x", "城")));
  ASSERT_TRUE(insert_world_rule(path(), entry("x", "律")));
  // None of these reaches a row: "Location" differs in case, "faction" and the empty text select
  // nothing here, and no item has the id x. Each call still reports success.
  for (const char* type : {"Location", "faction", "", "item"}) {
    EXPECT_TRUE(delete_world_element(path(), "x", type)) << type;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1);
  EXPECT_TRUE(delete_world_element(path(), "x", "rule"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_rules"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1);
  EXPECT_TRUE(delete_world_element(path(), "nobody", "location"));
  // The type matches no table, but the store is opened all the same, so a failed open is reported.
  EXPECT_FALSE(delete_world_element(unopenable_path(), "x", "other"));
}

TEST_F(WorldElementsTest, FactionsCoreFirstThenNewestFirst) {
  ASSERT_TRUE(insert_world_faction(path(), faction("old_core", 5, "2024-01-01 00:00:00")));
  ASSERT_TRUE(insert_world_faction(path(), faction("new_minor", 1, "2024-03-01 00:00:00")));
  // Importance 7 and 5 count equally as core, so new_core leads because of its February date, not
  // its higher number.
  ASSERT_TRUE(insert_world_faction(path(), faction("new_core", 7, "2024-02-01 00:00:00")));
  ASSERT_TRUE(insert_world_faction(path(), faction("old_minor", 4, "2023-01-01 00:00:00")));
  auto list = list_factions(path(), book_);
  ASSERT_TRUE(list) << list.error().text;
  std::vector<std::string> ids;
  for (const auto& f : *list) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new_core", "old_core", "new_minor", "old_minor"}));

  // Mid January falls between new_core in February and old_core on 1 January, so this faction
  // lands at index 1 of the listing.
  auto f = faction("lead", 5, "2024-01-15 00:00:00");
  f.leader_character_id = "c1";
  f.updated_at = "2024-01-02 03:04:05";
  ASSERT_TRUE(delete_world_faction(path(), "old_minor"));
  // Deleting an id that does not exist is a success.
  ASSERT_TRUE(delete_world_faction(path(), "missing"));
  ASSERT_TRUE(insert_world_faction(path(), f));
  json j = (*list_factions(path(), book_))[1];
  EXPECT_EQ(to_text(j), R"({"book_id":)" + std::to_string(book_) +
                            R"(,"created_at":"2024-01-15 00:00:00","description":null,)"
                            R"("first_chapter_index":1,"id":"lead","importance":5,)"
                            R"("leader_character_id":"c1","name":"派lead",)"
                            R"("updated_at":"2024-01-02 03:04:05","user_id":0})");
}

TEST_F(WorldElementsTest, UnparsableCreationTextStoresNow) {
  auto e = entry("a", "城");
  // Slashes do not match the expected time format, so the insert falls back to the current time.
  // The clock is read first, which makes it a lower bound for the stored seconds.
  e.created_at = "2024/05/01";
  int64_t before = unix_now();
  ASSERT_TRUE(insert_world_location(path(), e));
  EXPECT_GE(scalar("SELECT created_at FROM world_locations"), before);
}

TEST(LegacyEntryType, MapsExactlyAndFallsBackToRule) {
  // Matching is exact, case included: "Geography" misses "geography" and falls back to "rule". The
  // three lowercase names that give "rule" cannot be told apart from that fallback.
  const std::pair<const char*, const char*> cases[] = {
      {"geography", "location"}, {"organization", "faction"}, {"technology", "item"},
      {"magic_system", "item"},  {"culture", "rule"},         {"history", "rule"},
      {"economy", "rule"},       {"Geography", "rule"},       {"", "rule"},
  };
  for (const auto& [legacy, kind] : cases) {
    EXPECT_EQ(legacy_entry_type_to_kind(legacy), kind) << legacy;
  }
}

}  // namespace
}  // namespace penlark::repositories::worldview
