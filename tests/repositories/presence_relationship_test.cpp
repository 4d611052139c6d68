/*
 * Checks the storage of character presence logs and of directed relationships between characters,
 * each with its own fixture on top of CharacterStoreTest. Tests save records through the
 * repository functions and read them back through the listings, comparing ids, single fields or
 * the full JSON text. Raw SQL is used to look at stored nulls and to plant badly typed times. The
 * repository calls take the path from path(), so what one call writes is seen by the next through
 * the database alone.
 */
#include <gtest/gtest.h>

#include <climits>

#include "common/json.h"
#include "repositories/presence.h"
#include "repositories/relationship.h"
#include "store_fixture.h"

namespace penlark::testing {
namespace {

namespace repo = repositories::character;

class PresenceTest : public CharacterStoreTest {
 protected:
  // The chapter number fills both chapter_index, as a number, and chapter_id, as its decimal text,
  // so log("x", 7, ...) can be found with the filter "7". Tests that need the two to differ
  // overwrite chapter_id afterwards.
  CharacterPresenceLog log(const std::string& id, int32_t chapter, const std::string& created_at,
                           const std::string& character = "c1") {
    return CharacterPresenceLog{.id = id,
                                .user_id = 0,
                                .book_id = book_id(),
                                .character_id = character,
                                .chapter_id = std::to_string(chapter),
                                .chapter_index = chapter,
                                .presence_type = "出场",
                                .action_summary = "拔剑",
                                .location = "城门",
                                .target_character_id = "c2",
                                .created_at = created_at};
  }
  // The ASSERT leaves this helper and not the calling test, so after a failed save the test
  // continues and may report further failures.
  void create(const CharacterPresenceLog& p) {
    auto done = repo::create_presence_log(path(), p);
    ASSERT_TRUE(done) << done.error().text;
  }
  // Reports a failed listing with its error text and then returns no ids, so a check for an empty
  // list can't pass on an error.
  static std::vector<std::string> ids(const db::DbResult<std::vector<CharacterPresenceLog>>& list) {
    EXPECT_TRUE(list) << list.error().text;
    std::vector<std::string> out;
    if (list)
      for (const auto& p : *list) out.push_back(p.id);
    return out;
  }
};

TEST_F(PresenceTest, EmptyBookAndCharacterListEmpty) {
  EXPECT_TRUE(ids(repo::list_presence_logs(path(), book_id(), std::nullopt)).empty());
  EXPECT_TRUE(ids(repo::list_presence_by_character(path(), "c1")).empty());
}

// Chapters 3, 12 and 7 show that the order is numeric: sorted as text, descending, "12" would come
// last. The two logs of chapter 7 differ in time alone, and the later one comes first although
// both were saved in the same chapter.
TEST_F(PresenceTest, BookLogsListByChapterDescendingThenNewestFirst) {
  create(log("ch3", 3, "2024-05-01 00:00:00"));
  create(log("ch12", 12, "2024-05-01 00:00:00"));
  create(log("ch7-old", 7, "2024-05-01 00:00:00"));
  create(log("ch7-new", 7, "2024-05-02 00:00:00"));
  EXPECT_EQ(ids(repo::list_presence_logs(path(), book_id(), std::nullopt)),
            (std::vector<std::string>{"ch12", "ch7-new", "ch7-old", "ch3"}));
}

// The filter compares chapter_id, not chapter_index: the row named "blank" has index 9 but is
// found through the text put in its chapter_id.
TEST_F(PresenceTest, ChapterFilterMatchesTheTextExactly) {
  create(log("ch3", 3, "2024-05-01 00:00:00"));
  create(log("ch7", 7, "2024-05-01 00:00:00"));
  CharacterPresenceLog blank = log("blank", 9, "2024-05-01 00:00:00");
  blank.chapter_id = "";
  create(blank);
  EXPECT_EQ(ids(repo::list_presence_logs(path(), book_id(), std::string("7"))),
            (std::vector<std::string>{"ch7"}));
  // An optional that holds a string is applied as a filter whatever the string is; std::nullopt is
  // what asks for the whole book.
  EXPECT_EQ(ids(repo::list_presence_logs(path(), book_id(), std::string(""))),
            (std::vector<std::string>{"blank"}));
  // The book and the chapter must both match, so chapter "7" of another book finds nothing.
  EXPECT_TRUE(ids(repo::list_presence_logs(path(), book_id() + 1, std::string("7"))).empty());
}

// The character listing takes no book argument, so logs from both books come back in one list,
// chapter 3 ahead of chapter 1. The log of "c9" checks that other characters are left out.
TEST_F(PresenceTest, CharacterHistorySpansBooks) {
  int64_t other_book = insert_book("续集");
  create(log("here", 3, "2024-05-01 00:00:00"));
  CharacterPresenceLog there = log("there", 1, "2024-05-01 00:00:00");
  there.book_id = other_book;
  create(there);
  create(log("someone-else", 5, "2024-05-01 00:00:00", "c9"));
  EXPECT_EQ(ids(repo::list_presence_by_character(path(), "c1")),
            (std::vector<std::string>{"here", "there"}));
}

TEST_F(PresenceTest, LogWithoutPlaceOrTargetWritesNulls) {
  CharacterPresenceLog p = log("p1", 4, "2024-05-01 12:00:00");
  p.location.reset();
  p.target_character_id.reset();
  create(p);
  // Looks at the column itself, because a null in the JSON below would not show how the missing
  // place is stored.
  EXPECT_TRUE(is_null("SELECT location FROM character_presence_logs", {}));
  auto list = repo::list_presence_by_character(path(), "c1");
  ASSERT_TRUE(list && list->size() == 1);
  // Pins the mixed key style that readers of this JSON get: book_id and user_id in snake case, the
  // rest in camel case. Missing values stay present as null instead of being dropped.
  EXPECT_EQ(to_text(json(list->front())),
            R"({"actionSummary":"拔剑","book_id":)" + std::to_string(book_id()) +
                R"(,"chapterId":"4","chapterIndex":4,"characterId":"c1",)"
                R"("createdAt":"2024-05-01 12:00:00","id":"p1","location":null,)"
                R"("presenceType":"出场","targetCharacterId":null,"user_id":0})");
}

TEST_F(PresenceTest, DuplicateIdFailsAndTextTimeFailsListings) {
  create(log("p1", 4, "2024-05-01 12:00:00"));
  // The second log has another chapter, so the clash comes from the id alone: ids are unique
  // across the table, and saving again is an error rather than an overwrite.
  auto again = repo::create_presence_log(path(), log("p1", 5, "2024-05-01 12:00:00"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "UNIQUE constraint failed: character_presence_logs.id");

  // The time is well formed, yet it fails to load, because the column is expected to hold a
  // number. All three listings must report the same column index and name, so a change to the
  // column order in one of them shows up here.
  sql("UPDATE character_presence_logs SET created_at = '2024-05-01 12:00:00'");
  const char* expected = "Invalid column type Text at index: 10, name: created_at";
  auto by_book = repo::list_presence_logs(path(), book_id(), std::nullopt);
  ASSERT_FALSE(by_book);
  EXPECT_EQ(by_book.error().text, expected);
  auto by_chapter = repo::list_presence_logs(path(), book_id(), std::string("4"));
  ASSERT_FALSE(by_chapter);
  EXPECT_EQ(by_chapter.error().text, expected);
  auto by_character = repo::list_presence_by_character(path(), "c1");
  ASSERT_FALSE(by_character);
  EXPECT_EQ(by_character.error().text, expected);
}

class RelationshipTest : public CharacterStoreTest {
 protected:
  // Gives a relation with every optional field filled, so a test can clear or change one field and
  // know that a null it reads back came from that step.
  CharacterRelationship relation(const std::string& id, const std::string& from,
                                 const std::string& to) {
    return CharacterRelationship{.id = id,
                                 .user_id = 0,
                                 .book_id = book_id(),
                                 .from_character_id = from,
                                 .to_character_id = to,
                                 .relation_type = "师徒",
                                 .trust_level = 8,
                                 .description = "多年师徒",
                                 .source_chapter_id = "3",
                                 .source_chapter_index = 3,
                                 .updated_at = "2024-05-01 12:00:00"};
  }
  void create(const CharacterRelationship& r) {
    auto done = repo::save_relationship(path(), r);
    ASSERT_TRUE(done) << done.error().text;
  }
  // Returns a copy of the list, or an empty one after recording the failure. Callers that index
  // into it check the size first, since indexing an empty vector is undefined.
  std::vector<CharacterRelationship> of(const std::string& character) {
    auto list = repo::get_character_relationships(path(), character);
    EXPECT_TRUE(list) << list.error().text;
    return list ? *list : std::vector<CharacterRelationship>{};
  }
};

// A relation is directed: saving a to b lists it under "a" and adds nothing under "b". The
// opposite direction would need a record of its own.
TEST_F(RelationshipTest, RelationIsListedOnlyFromItsStartingCharacter) {
  EXPECT_TRUE(of("a").empty());
  create(relation("r1", "a", "b"));
  ASSERT_EQ(of("a").size(), 1u);
  EXPECT_EQ(of("a")[0].to_character_id, "b");
  EXPECT_TRUE(of("b").empty());
}

TEST_F(RelationshipTest, UpdateWritesOnlyTypeTrustDescriptionAndTime) {
  create(relation("r1", "a", "b"));
  // Each field apart from the id differs from the saved record, so any column the update writes by
  // mistake would be noticed in the checks that follow.
  CharacterRelationship changed{.id = "r1",
                                .user_id = 9,
                                .book_id = book_id() + 1,
                                .from_character_id = "x",
                                .to_character_id = "y",
                                .relation_type = "仇敌",
                                .trust_level = -5,
                                .description = std::nullopt,
                                .source_chapter_id = "99",
                                .source_chapter_index = 99,
                                .updated_at = "2024-06-01 00:00:00"};
  ASSERT_TRUE(repo::update_relationship(path(), changed));
  // Looking under "a" is itself a check: had the update written from_character_id, the row would
  // have moved to "x" and this list would be empty.
  auto list = of("a");
  ASSERT_EQ(list.size(), 1u);
  const CharacterRelationship& r = list[0];
  EXPECT_EQ(r.relation_type, "仇敌");
  EXPECT_EQ(r.trust_level, -5);
  EXPECT_FALSE(r.description.has_value());
  EXPECT_EQ(r.updated_at, "2024-06-01 00:00:00");
  EXPECT_EQ(r.user_id, 0);
  EXPECT_EQ(r.book_id, book_id());
  EXPECT_EQ(r.to_character_id, "b");
  EXPECT_EQ(r.source_chapter_id, "3");
  EXPECT_EQ(r.source_chapter_index, 3);
}

TEST_F(RelationshipTest, UnknownIdsUpdateAndDeleteNothing) {
  create(relation("r1", "a", "b"));
  // The unknown id starts from "a" so that an update which inserted missing rows would make two
  // relations under "a". The size of 1 below shows it doesn't.
  EXPECT_TRUE(repo::update_relationship(path(), relation("ghost", "a", "c")));
  EXPECT_TRUE(repo::delete_relationship(path(), "ghost"));
  ASSERT_EQ(of("a").size(), 1u);
  EXPECT_EQ(of("a")[0].relation_type, "师徒");
  // The same call with a known id does remove the row, so the earlier success for "ghost" was not
  // a delete that never works.
  ASSERT_TRUE(repo::delete_relationship(path(), "r1"));
  EXPECT_TRUE(of("a").empty());
}

// Trust levels are stored over the full 32-bit signed range, with no clamping: the lowest value
// comes back as -2147483648 in the JSON.
TEST_F(RelationshipTest, ExtremeTrustLevelsAndMissingChapterRoundTrip) {
  CharacterRelationship low = relation("low", "a", "b");
  low.trust_level = INT32_MIN;
  low.source_chapter_index.reset();
  low.source_chapter_id.reset();
  low.description.reset();
  create(low);
  // Starts from another character so that each listing holds a single row and the test doesn't
  // depend on the order of relations.
  CharacterRelationship high = relation("high", "z", "b");
  high.trust_level = INT32_MAX;
  create(high);

  ASSERT_EQ(of("z").size(), 1u);
  EXPECT_EQ(of("z")[0].trust_level, INT32_MAX);
  auto list = of("a");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(to_text(json(list[0])),
            R"({"book_id":)" + std::to_string(book_id()) +
                R"(,"description":null,"fromCharacterId":"a","id":"low","relationType":"师徒",)"
                R"("sourceChapterId":null,"sourceChapterIndex":null,"toCharacterId":"b",)"
                R"("trustLevel":-2147483648,"updatedAt":"2024-05-01 12:00:00","user_id":0})");
}

TEST_F(RelationshipTest, DuplicateIdFailsAndTextTimeFailsTheListing) {
  create(relation("r1", "a", "b"));
  // A different target doesn't help: the id alone decides the clash, and changing an existing
  // relation has to go through update_relationship.
  auto again = repo::save_relationship(path(), relation("r1", "a", "c"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "UNIQUE constraint failed: character_relationships.id");

  // One row with text in updated_at fails the whole listing, and the caller gets the error instead
  // of a partial list.
  sql("UPDATE character_relationships SET updated_at = 'soon'");
  auto list = repo::get_character_relationships(path(), "a");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, "Invalid column type Text at index: 10, name: updated_at");
}

}  // namespace
}  // namespace penlark::testing
