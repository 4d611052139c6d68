/*
 * Exercises the stored aliases and arc snapshots of a character against a database file, comparing
 * what the calls return with what direct SQL finds in the tables. The two builders produce
 * complete records for character "c1", and a test then changes just the field it is about. The
 * listing helpers cut a result down to its ids so that order can be compared in one line. Creation
 * times go in as text, rest in the tables as whole seconds and come back as text, so ordering and
 * fallback checks look at both sides.
 */
#include <gtest/gtest.h>

#include "common/json.h"
#include "common/time_text.h"
#include "repositories/character_alias.h"
#include "repositories/character_arc.h"
#include "store_fixture.h"

namespace penlark::testing {
namespace {

namespace repo = repositories::character;

class AliasArcTest : public CharacterStoreTest {
 protected:
  CharacterAlias alias(const std::string& id, const std::string& created_at) {
    return CharacterAlias{.id = id,
                          .user_id = 0,
                          .book_id = book_id(),
                          .character_id = "c1",
                          .alias = "小" + id,
                          .alias_type = "昵称",
                          .created_at = created_at};
  }
  // Chapter and creation time are separate arguments so that a test can set them against each
  // other and show which one decides the order.
  CharacterArcSnapshot snapshot(const std::string& id, int32_t chapter,
                                const std::string& created_at) {
    return CharacterArcSnapshot{.id = id,
                                .user_id = 0,
                                .book_id = book_id(),
                                .character_id = "c1",
                                .chapter_index = chapter,
                                .arc_summary = "成长",
                                .growth_stage = "觉醒",
                                .unresolved_conflict = "身世",
                                .created_at = created_at};
  }
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A failed
  // listing yields an empty vector, but the recorded failure still fails a test that expects an
  // empty list.
  std::vector<std::string> alias_ids() {
    auto list = repo::list_aliases(path(), "c1");
    EXPECT_TRUE(list) << list.error().text;
    std::vector<std::string> ids;
    if (list)
      for (const auto& a : *list) ids.push_back(a.id);
    return ids;
  }
  std::vector<std::string> snapshot_ids() {
    auto list = repo::list_arc_snapshots(path(), "c1");
    EXPECT_TRUE(list) << list.error().text;
    std::vector<std::string> ids;
    if (list)
      for (const auto& s : *list) ids.push_back(s.id);
    return ids;
  }
  std::string latest_id() {
    auto got = repo::get_latest_arc_snapshot(path(), "c1");
    EXPECT_TRUE(got) << got.error().text;
    return got && got->has_value() ? (*got)->id : "<none>";
  }
};

TEST_F(AliasArcTest, CharacterWithoutRowsListsEmptyAndHasNoLatest) {
  EXPECT_TRUE(alias_ids().empty());
  EXPECT_TRUE(snapshot_ids().empty());
  EXPECT_EQ(latest_id(), "<none>");
}

TEST_F(AliasArcTest, AliasesListNewestFirstAsJson) {
  ASSERT_TRUE(repo::add_alias(path(), alias("a", "2024-05-01 08:30:00")));
  ASSERT_TRUE(repo::add_alias(path(), alias("b", "2024-05-02 08:30:00")));
  // This alias is newer than the other two, so it would head the listing if rows were not filtered
  // by character.
  CharacterAlias other = alias("x", "2024-05-03 08:30:00");
  other.character_id = "c2";
  ASSERT_TRUE(repo::add_alias(path(), other));
  // The text is taken as UTC: midnight of that day is 1714521600, and 8 h 30 min add 30600, giving
  // 1714552200.
  EXPECT_EQ(sql_int("SELECT created_at FROM character_aliases WHERE id = 'a'"), 1714552200);

  EXPECT_EQ(alias_ids(), (std::vector<std::string>{"b", "a"}));
  auto list = repo::list_aliases(path(), "c1");
  ASSERT_TRUE(list);
  // Element 1 is the older alias "a". Comparing the dumped text rather than the members pins the
  // key names, their sorted order and the time's return to its text form.
  EXPECT_EQ(to_text(json((*list)[1])),
            R"({"alias":"小a","aliasType":"昵称","book_id":)" + std::to_string(book_id()) +
                R"(,"characterId":"c1","createdAt":"2024-05-01 08:30:00","id":"a","user_id":0})");
}

TEST_F(AliasArcTest, DeleteRemovesOnlyThatAliasAndUnknownIdSucceeds) {
  ASSERT_TRUE(repo::add_alias(path(), alias("a", "2024-05-01 08:30:00")));
  ASSERT_TRUE(repo::add_alias(path(), alias("b", "2024-05-02 08:30:00")));
  ASSERT_TRUE(repo::delete_alias(path(), "a"));
  ASSERT_TRUE(repo::delete_alias(path(), "never"));
  EXPECT_EQ(alias_ids(), (std::vector<std::string>{"b"}));
}

TEST_F(AliasArcTest, DuplicateIdsFailOnThePrimaryKey) {
  ASSERT_TRUE(repo::add_alias(path(), alias("a", "2024-05-01 08:30:00")));
  // Text and time differ from the first alias, so the id is the sole thing that can collide.
  CharacterAlias other_text = alias("a", "2024-05-02 08:30:00");
  other_text.alias = "另一个";
  auto again = repo::add_alias(path(), other_text);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "UNIQUE constraint failed: character_aliases.id");

  ASSERT_TRUE(repo::create_arc_snapshot(path(), snapshot("s", 1, "2024-05-01 08:30:00")));
  auto twice = repo::create_arc_snapshot(path(), snapshot("s", 2, "2024-05-01 08:30:00"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text, "UNIQUE constraint failed: character_arc_snapshots.id");
  // Chapter 1, not 2, shows that the refused insert left the first row as it was.
  EXPECT_EQ(sql_int("SELECT chapter_index FROM character_arc_snapshots WHERE id = 's'"), 1);
}

TEST_F(AliasArcTest, NullAliasTypeFailsTheWholeListing) {
  ASSERT_TRUE(repo::add_alias(path(), alias("a", "2024-05-01 08:30:00")));
  // SQL plants the NULL directly. Columns count from zero in the error, so alias_type, the sixth,
  // is index 5. The readable alias "a" is newer and sorts ahead of this row, yet it is not
  // returned as a partial result.
  sql("INSERT INTO character_aliases (id, user_id, book_id, character_id, alias, alias_type, "
      "created_at) VALUES ('n', 0, ?, 'c1', '无名', NULL, 1)",
      {book_id()});
  auto list = repo::list_aliases(path(), "c1");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, "Invalid column type Null at index: 5, name: alias_type");
}

TEST_F(AliasArcTest, SnapshotsListByChapterAndLatestIsHighestChapter) {
  // Chapter 7 is both inserted first and created earlier, so neither insertion order nor time
  // could produce the expected ch5, ch7.
  ASSERT_TRUE(repo::create_arc_snapshot(path(), snapshot("ch7", 7, "2024-01-01 00:00:00")));
  ASSERT_TRUE(repo::create_arc_snapshot(path(), snapshot("ch5", 5, "2024-02-01 00:00:00")));
  EXPECT_EQ(snapshot_ids(), (std::vector<std::string>{"ch5", "ch7"}));
  EXPECT_EQ(latest_id(), "ch7");

  // With two snapshots of chapter 7, time breaks the tie: the listing puts the older first, and
  // the latest is the newer one.
  ASSERT_TRUE(repo::create_arc_snapshot(path(), snapshot("ch7-late", 7, "2024-03-01 00:00:00")));
  EXPECT_EQ(snapshot_ids(), (std::vector<std::string>{"ch5", "ch7", "ch7-late"}));
  EXPECT_EQ(latest_id(), "ch7-late");
}

TEST_F(AliasArcTest, SnapshotWithoutTextsStoresNullAndWritesNullMembers) {
  // Covers the absent texts together with a negative chapter, which is stored and read back
  // unchanged.
  CharacterArcSnapshot bare{.id = "s1",
                            .user_id = 0,
                            .book_id = book_id(),
                            .character_id = "c1",
                            .chapter_index = -3,
                            .arc_summary = std::nullopt,
                            .growth_stage = std::nullopt,
                            .unresolved_conflict = std::nullopt,
                            .created_at = "2024-05-01 08:30:00"};
  ASSERT_TRUE(repo::create_arc_snapshot(path(), bare));
  // An absent text must reach the table as NULL, not as an empty string.
  EXPECT_TRUE(is_null("SELECT arc_summary FROM character_arc_snapshots", {}));

  auto got = repo::get_latest_arc_snapshot(path(), "c1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(to_text(json(**got)),
            R"({"arcSummary":null,"book_id":)" + std::to_string(book_id()) +
                R"(,"chapterIndex":-3,"characterId":"c1","createdAt":"2024-05-01 08:30:00",)"
                R"("growthStage":null,"id":"s1","unresolvedConflict":null,"user_id":0})");
}

TEST_F(AliasArcTest, UnparsableCreationTimeIsStoredAsNow) {
  // The fallback time is read from the clock inside the calls, so the test can only bracket it.
  // Both bounds are inclusive because everything may happen within one second.
  int64_t before = unix_now();
  ASSERT_TRUE(repo::create_arc_snapshot(path(), snapshot("s1", 1, "2024/05/01 08:30:00")));
  ASSERT_TRUE(repo::add_alias(path(), alias("a", "")));
  int64_t after = unix_now();
  for (const char* table : {"character_arc_snapshots", "character_aliases"}) {
    int64_t at = sql_int(std::string("SELECT created_at FROM ") + table);
    EXPECT_GE(at, before) << table;
    EXPECT_LE(at, after) << table;
  }
}

TEST_F(AliasArcTest, SnapshotRowsAreReadStrictly) {
  ASSERT_TRUE(repo::create_arc_snapshot(path(), snapshot("s1", 1, "2024-05-01 08:30:00")));
  // SQLite integers hold 64 bits, so the update succeeds, but 3000000000 exceeds the 32-bit
  // maximum of 2147483647. The read reports an error instead of a wrapped chapter number, for the
  // listing and the single read alike.
  sql("UPDATE character_arc_snapshots SET chapter_index = 3000000000");
  auto list = repo::list_arc_snapshots(path(), "c1");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, "Integer 3000000000 out of range at index 4");
  auto latest = repo::get_latest_arc_snapshot(path(), "c1");
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error().text, "Integer 3000000000 out of range at index 4");
}

}  // namespace
}  // namespace penlark::testing
