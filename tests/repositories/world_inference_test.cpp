/*
 * Covers worldview elements produced by inference: insert, lookup by name, rewrite, and listing by
 * volume over four tables. The element's kind selects the table and the one extra column that goes
 * with it, so a record may carry other kinds' fields without their being stored. Errors are plain
 * strings whose prefix tells the step and, for writes, the kind. Several tests plant odd values by
 * raw SQL and then read them back through the same functions.
 */
#include <gtest/gtest.h>

#include "repositories/worldview_elements.h"
#include "repositories/worldview_inference.h"
#include "story_store.h"

namespace penlark::repositories::worldview {
namespace {

using testing::StoryStore;

class WorldInferenceTest : public StoryStore {
 protected:
  // created_at holds seconds as decimal digits, not a date text. The columns belonging to single
  // kinds start empty, so a test sets just the one it checks.
  WorldElement element(WorldElementKind kind, const std::string& id, const std::string& name) {
    return WorldElement{.id = id,
                        .user_id = 0,
                        .book_id = 7,
                        .name = name,
                        .description = "初见",
                        .parent_location_id = std::nullopt,
                        .first_chapter_index = 12,
                        .volume_index = 0,
                        .data_source = DataSource::Inferred,
                        .is_core = true,
                        .created_at = "1714557600",
                        .controlled_location_ids = std::nullopt,
                        .leader_character_id = std::nullopt,
                        .rule_type = std::nullopt,
                        .owner_character_id = std::nullopt,
                        .kind = kind};
  }
  // A query error and a missing element both come back as nullopt, but the error is also recorded
  // as a test failure. A caller that expects absence therefore cannot pass because of a broken
  // query.
  std::optional<WorldElement> find(const std::string& name, WorldElementKind kind,
                                   int64_t book = 7) {
    auto r = find_element_by_name(path(), book, name, kind);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::nullopt;
  }
};

TEST_F(WorldInferenceTest, EachKindRoundTripsWithItsOwnColumnOnly) {
  auto faction = element(WorldElementKind::Faction, "f1", "青云门");
  faction.leader_character_id = "c9";
  faction.rule_type = "ignored";  // another kind's column is not written
  auto rule = element(WorldElementKind::Rule, "r1", "灵力守恒");
  rule.rule_type = "magic";
  auto item = element(WorldElementKind::Item, "i1", "玉佩");
  item.owner_character_id = "c1";
  auto location = element(WorldElementKind::Location, "l1", "青州");
  // A location has no use for a leader, so this value must be gone when the row is read back.
  location.leader_character_id = "c2";
  for (const auto& e : {faction, rule, item, location}) {
    auto r = insert_inferred_element(path(), e);
    ASSERT_TRUE(r) << r.error();
  }

  auto f = find("青云门", WorldElementKind::Faction);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->leader_character_id, "c9");
  EXPECT_FALSE(f->rule_type);
  EXPECT_EQ(f->kind, WorldElementKind::Faction);
  EXPECT_EQ(f->data_source, DataSource::Inferred);
  EXPECT_TRUE(f->is_core);
  EXPECT_EQ(f->created_at, "1714557600");
  // The record's digits are stored as an integer. Comparing inside SQL turns the type name into 1
  // or 0, which scalar() can return as a number.
  EXPECT_EQ(scalar("SELECT typeof(created_at) = 'integer' FROM world_factions"), 1);
  EXPECT_EQ(find("灵力守恒", WorldElementKind::Rule)->rule_type, "magic");
  EXPECT_EQ(find("玉佩", WorldElementKind::Item)->owner_character_id, "c1");
  auto l = find("青州", WorldElementKind::Location);
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->leader_character_id);
  EXPECT_EQ(l->description, "初见");
}

TEST_F(WorldInferenceTest, LookupIsByteExactWithinBookAndKind) {
  ASSERT_TRUE(
      insert_inferred_element(path(), element(WorldElementKind::Location, "l1", "Azure City")));
  EXPECT_TRUE(find("Azure City", WorldElementKind::Location));
  // The variants differ by case, by a space at either end, or by being a mere prefix, which rules
  // out case folding, trimming and prefix matching.
  for (const char* other : {"azure city", "Azure City ", " Azure City", "Azure"}) {
    EXPECT_FALSE(find(other, WorldElementKind::Location)) << other;
  }
  EXPECT_FALSE(find("Azure City", WorldElementKind::Faction));
  // The same name and kind in another book is not a match.
  EXPECT_FALSE(find("Azure City", WorldElementKind::Location, 8));
  // Two rows with the same name: one of them, no error.
  ASSERT_TRUE(
      insert_inferred_element(path(), element(WorldElementKind::Location, "l2", "Azure City")));
  EXPECT_TRUE(find("Azure City", WorldElementKind::Location));
}

TEST_F(WorldInferenceTest, StoredSourceAndCoreFlagReadLeniently) {
  ASSERT_TRUE(insert_inferred_element(path(), element(WorldElementKind::Rule, "r1", "律")));
  struct Case {
    const char* source;
    int is_core;
    DataSource read_source;
    bool read_core;
  };
  // Only the exact text "inferred" reads as Inferred; anything else, the capitalised form
  // included, reads as User. For the flag any nonzero value is core, so 2 and -1 count, whereas
  // the entry listing accepts exactly 1.
  const Case cases[] = {{"inferred", 2, DataSource::Inferred, true},
                        {"Inferred", 0, DataSource::User, false},
                        {"", 1, DataSource::User, true},
                        {"user", -1, DataSource::User, true}};
  for (const auto& c : cases) {
    // No WHERE is needed: the table holds one row, and each case overwrites both columns.
    sql("UPDATE world_rules SET data_source = ?1, is_core = ?2", {c.source, c.is_core});
    auto r = find("律", WorldElementKind::Rule);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data_source, c.read_source) << c.source;
    EXPECT_EQ(r->is_core, c.read_core) << c.is_core;
  }
  // The user-facing inserts store integer seconds; they read back as their digits.
  sql("UPDATE world_rules SET created_at = -5");
  EXPECT_EQ(find("律", WorldElementKind::Rule)->created_at, "-5");
}

TEST_F(WorldInferenceTest, RewriteTouchesOnlyItsColumns) {
  ASSERT_TRUE(insert_inferred_element(path(), element(WorldElementKind::Location, "l1", "青州")));
  // Fills columns that the rewrite must leave alone, so that a lost value would be visible
  // afterwards.
  sql("UPDATE world_locations SET parent_location_id = 'p', last_chapter_index = 40, "
      "updated_at = 99");
  auto l = *find("青州", WorldElementKind::Location);
  // Description, volume, source and core flag are rewritten, and an empty description becomes
  // NULL. The new name and first chapter set after them must be ignored, leaving 青州 and 12.
  l.description.reset();
  l.volume_index = 3;
  l.data_source = DataSource::User;
  l.is_core = false;
  l.name = "改名";
  l.first_chapter_index = 1;
  ASSERT_TRUE(update_world_element(path(), l));
  // Joining anything with NULL in SQL gives NULL, so COALESCE keeps the cleared description from
  // wiping out the whole text. The final 99 shows that a rewrite does not stamp updated_at.
  EXPECT_EQ(text_of("SELECT COALESCE(description, 'NULL') || '|' || volume_index || '|' || "
                    "data_source || '|' || is_core || '|' || name || '|' || first_chapter_index "
                    "|| '|' || created_at || '|' || parent_location_id || '|' || "
                    "last_chapter_index || '|' || updated_at FROM world_locations"),
            "NULL|3|user|0|青州|12|1714557600|p|40|99");

  auto f = element(WorldElementKind::Faction, "f1", "门");
  f.leader_character_id = "c1";
  ASSERT_TRUE(insert_inferred_element(path(), f));
  auto found = *find("门", WorldElementKind::Faction);
  // Starting from the looked-up record means leader c1 is still in the fields passed back, and the
  // column holds it afterwards.
  found.description = "新";
  ASSERT_TRUE(update_world_element(path(), found));
  EXPECT_EQ(text_of("SELECT leader_character_id || description FROM world_factions"), "c1新");

  // Rewriting an id that is not stored succeeds and does not insert it.
  auto ghost = element(WorldElementKind::Item, "nobody", "无");
  EXPECT_TRUE(update_world_element(path(), ghost));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_items"), 0);
}

TEST_F(WorldInferenceTest, FailureTextsByKindAndStep) {
  ASSERT_TRUE(insert_inferred_element(path(), element(WorldElementKind::Item, "i1", "剑")));
  auto dup = insert_inferred_element(path(), element(WorldElementKind::Item, "i1", "剑"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "创建物品失败: UNIQUE constraint failed: world_items.id");
  auto dup_loc = insert_inferred_element(path(), element(WorldElementKind::Location, "x", "a"));
  ASSERT_TRUE(dup_loc);
  EXPECT_EQ(insert_inferred_element(path(), element(WorldElementKind::Location, "x", "a")).error(),
            "创建地点失败: UNIQUE constraint failed: world_locations.id");

  sql("UPDATE world_items SET name = 5 WHERE id = 'i1'");
  // Plants a row whose creation time is text that is not a number. The lookup finds it by name but
  // cannot convert it, so the error carries the query prefix rather than the prepare prefix.
  sql("INSERT INTO world_items (id, user_id, book_id, name, first_chapter_index, volume_index, "
      "data_source, created_at) VALUES ('i2', 0, 7, '盾', 1, 0, 'user', 'text')");
  EXPECT_EQ(find_element_by_name(path(), 7, "盾", WorldElementKind::Item).error(),
            "查询失败: Invalid column type Text at index: 10, name: created_at");

  auto unopened = find_element_by_name(unopenable_path(), 7, "盾", WorldElementKind::Item);
  ASSERT_FALSE(unopened);
  // rfind(text, 0) == 0 means "starts with", which leaves room for whatever the engine adds. A
  // failed open carries no prefix of its own.
  EXPECT_EQ(unopened.error().rfind("unable to open database file", 0), 0u) << unopened.error();
  EXPECT_EQ(update_world_element(unopenable_path(), element(WorldElementKind::Rule, "r", "r"))
                .error()
                .rfind("unable to open", 0),
            0u);

  // Renaming the column makes statements that name it fail to prepare. The lookup has a separate
  // prefix for that step, while the rewrite uses its usual one for the kind. This comes last
  // because the rules table no longer fits the functions afterwards.
  sql("ALTER TABLE world_rules RENAME COLUMN rule_type TO kind");
  EXPECT_EQ(find_element_by_name(path(), 7, "x", WorldElementKind::Rule)
                .error()
                .rfind("准备查询失败: no such column: rule_type", 0),
            0u);
  EXPECT_EQ(update_world_element(path(), element(WorldElementKind::Rule, "r", "r"))
                .error()
                .rfind("更新规则失败: no such column: rule_type", 0),
            0u);
}

TEST_F(WorldInferenceTest, VolumeListingByKindSkippingUnreadableKinds) {
  // ASSERT_TRUE returns from the enclosing function, so a failure here leaves only the lambda,
  // which has to return void for the macro to compile.
  auto at_volume = [&](WorldElementKind kind, const std::string& id, int32_t volume) {
    auto e = element(kind, id, id);
    e.volume_index = volume;
    ASSERT_TRUE(insert_inferred_element(path(), e));
  };
  // The kinds go in opposite to the listing order of location, faction, rule, item. Within a kind
  // insertion order holds, so faction comes before faction2.
  at_volume(WorldElementKind::Item, "item", 2);
  at_volume(WorldElementKind::Rule, "rule", 2);
  at_volume(WorldElementKind::Faction, "faction", 2);
  at_volume(WorldElementKind::Location, "loc", 2);
  at_volume(WorldElementKind::Location, "loc_v1", 1);
  at_volume(WorldElementKind::Faction, "faction2", 2);

  auto names = [&](int32_t volume) {
    std::vector<std::string> out;
    for (const auto& e : list_elements_by_volume(path(), 7, volume)) out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(names(2), (std::vector<std::string>{"loc", "faction", "faction2", "rule", "item"}));
  EXPECT_TRUE(names(5).empty());

  // One unreadable row costs its whole kind: "faction" is intact but disappears together with
  // faction2, and the other kinds are still listed.
  sql("UPDATE world_factions SET first_chapter_index = 'x' WHERE id = 'faction2'");
  EXPECT_EQ(names(2), (std::vector<std::string>{"loc", "rule", "item"}));
  // The listing has no way to report an error, so a store that cannot be opened looks the same as
  // an empty volume.
  EXPECT_TRUE(list_elements_by_volume(unopenable_path(), 7, 2).empty());

  // The user-facing inserts store volume 1.
  WorldviewEntry by_hand;
  by_hand.id = "u";
  by_hand.book_id = 7;
  by_hand.title = "手写";
  by_hand.created_at = "2024-01-01 00:00:00";
  ASSERT_TRUE(insert_world_rule(path(), by_hand));
  // Volume 1 gives both the inferred location and the handwritten rule, so the listing does not
  // filter by source.
  EXPECT_EQ(names(1), (std::vector<std::string>{"loc_v1", "手写"}));
}

}  // namespace
}  // namespace penlark::repositories::worldview
