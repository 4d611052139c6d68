/*
 * Checks how characters are created, read, listed, updated and deleted, both alone and joined with
 * their profile. Tests usually write through the repository and then read back through it or
 * through SQL; SQL also plants values that the record types cannot hold. A single read has three
 * outcomes: an error, success with no row, and success with a record, which is why results are
 * tested twice and dereferenced twice. The profile is a row of its own keyed by the character's
 * id, so its lifetime is checked separately from the character's.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "common/time_text.h"
#include "repositories/character.h"
#include "store_fixture.h"

namespace penlark::testing {
namespace {

namespace repo = repositories::character;

class CharacterRepositoryTest : public CharacterStoreTest {
 protected:
  // The id is also worked into the name, so a row that is read back can be told from its
  // neighbours by name as well. Owner and book are fixed here; a test that needs others overwrites
  // them on the returned copy.
  Character character(const std::string& id, int32_t importance, const std::string& created_at) {
    return Character{.id = id,
                     .user_id = 0,
                     .book_id = book_id(),
                     .name = "角色" + id,
                     .role_type = "主角",
                     .importance = importance,
                     .is_active = true,
                     .created_at = created_at};
  }
  // A failed ASSERT returns from this helper, not from the calling test, so the test carries on
  // with the failure already recorded.
  void create(const Character& c) {
    auto done = repo::create_character(path(), c);
    ASSERT_TRUE(done) << done.error().text;
  }
  std::vector<std::string> ids_by_book() {
    auto list = repo::list_characters_by_book(path(), book_id());
    EXPECT_TRUE(list) << list.error().text;
    std::vector<std::string> ids;
    for (const auto& c : *list) ids.push_back(c.id);
    return ids;
  }
};

TEST_F(CharacterRepositoryTest, CreatedCharacterReadsBackWithItsTimeAsSeconds) {
  create(character("c1", 7, "2024-05-01 12:00:00"));
  // Reading the column by SQL proves that the table holds a number; the check through the
  // repository below shows it turned back into the same text.
  EXPECT_EQ(sql_int("SELECT created_at FROM characters WHERE id = 'c1'"), kNoonMay1);

  auto got = repo::get_character(path(), "c1");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_TRUE(got->has_value());
  // The first star opens the call's result, the second the optional inside it. The reference stays
  // valid because got lives to the end of the test.
  const Character& c = **got;
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.book_id, book_id());
  EXPECT_EQ(c.name, "角色c1");
  EXPECT_EQ(c.role_type, "主角");
  EXPECT_EQ(c.importance, 7);
  EXPECT_TRUE(c.is_active);
  EXPECT_EQ(c.created_at, "2024-05-01 12:00:00");
}

TEST_F(CharacterRepositoryTest, UnparsableCreationTimeIsStoredAsNow) {
  int64_t before = unix_now();
  // A "T" between day and hour is not the accepted form. The time is not read leniently, and the
  // create does not fail: the current time takes its place, as it does for empty text.
  create(character("iso", 1, "2024-05-01T12:00:00"));
  create(character("empty", 1, ""));
  int64_t after = unix_now();
  for (const char* id : {"iso", "empty"}) {
    int64_t stored = sql_int("SELECT created_at FROM characters WHERE id = ?", {id});
    EXPECT_GE(stored, before) << id;
    EXPECT_LE(stored, after) << id;
  }
}

TEST_F(CharacterRepositoryTest, MissingCharacterIsNoneNotAnError) {
  // A caller must be able to tell "no such character" from a failed read, so the result is a
  // success holding an empty optional. The joined read keeps the same rule.
  auto plain = repo::get_character(path(), "nobody");
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_FALSE(plain->has_value());
  auto joined = repo::get_character_with_profile(path(), "nobody");
  ASSERT_TRUE(joined) << joined.error().text;
  EXPECT_FALSE(joined->has_value());
}

TEST_F(CharacterRepositoryTest, BookWithoutCharactersListsEmpty) {
  auto plain = repo::list_characters_by_book(path(), book_id());
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_TRUE(plain->empty());
  auto joined = repo::list_characters_with_profile(path(), book_id());
  ASSERT_TRUE(joined) << joined.error().text;
  EXPECT_TRUE(joined->empty());
}

TEST_F(CharacterRepositoryTest, ListsByImportanceThenNewestFirstWithinTheBook) {
  // The rows are inserted out of order on purpose. "high" is the oldest but has importance 9, so
  // importance outranks time; the two rows of importance 1 fall back to newest first. The row in
  // the other book has importance 5 and would land second if the book filter failed.
  int64_t other_book = insert_book("别的书");
  create(character("low-old", 1, "2024-01-01 00:00:00"));
  create(character("high", 9, "2023-01-01 00:00:00"));
  create(character("low-new", 1, "2024-06-01 00:00:00"));
  Character elsewhere = character("elsewhere", 5, "2024-01-01 00:00:00");
  elsewhere.book_id = other_book;
  create(elsewhere);

  EXPECT_EQ(ids_by_book(), (std::vector<std::string>{"high", "low-new", "low-old"}));
  // The joined listing must keep the same order and the same book filter, and must not drop
  // characters that have no profile.
  auto joined = repo::list_characters_with_profile(path(), book_id());
  ASSERT_TRUE(joined) << joined.error().text;
  ASSERT_EQ(joined->size(), 3u);
  EXPECT_EQ((*joined)[0].id, "high");
  EXPECT_EQ((*joined)[1].id, "low-new");
  EXPECT_EQ((*joined)[2].id, "low-old");
}

TEST_F(CharacterRepositoryTest, CharacterWithoutProfileHasNullProfileMembers) {
  Character c = character("c1", 3, "2024-05-01 12:00:00");
  // An empty role must be stored as NULL; it appears in the text below under the key "role".
  c.role_type.reset();
  create(c);
  EXPECT_TRUE(is_null("SELECT role_type FROM characters WHERE id = 'c1'", {}));

  auto got = repo::get_character_with_profile(path(), "c1");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_TRUE(got->has_value());
  // The character is still found without a profile row, and its three profile texts are written as
  // null rather than left out. The remaining profile columns have no key in this text.
  EXPECT_EQ(to_text(json(**got)),
            R"({"appearance":null,"background":null,"book_id":)" + std::to_string(book_id()) +
                R"(,"createdAt":"2024-05-01 12:00:00","id":"c1","importance":3,)"
                R"("isActive":true,"name":"角色c1","personality":null,"role":null,"user_id":0})");
}

TEST_F(CharacterRepositoryTest, ProfileUpsertReplacesTheWholeRow) {
  create(character("c1", 3, "2024-05-01 12:00:00"));
  CharacterProfile full{.character_id = "c1",
                        .user_id = 0,
                        .book_id = book_id(),
                        .appearance = "高",
                        .personality = "冷静",
                        .background = "孤儿",
                        .core_belief = "信念",
                        .speech_style = "简短",
                        .fixed_constraints = "不说谎"};
  ASSERT_TRUE(repo::upsert_character_profile(path(), full));

  auto got = repo::get_character_with_profile(path(), "c1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->appearance, "高");
  EXPECT_EQ((*got)->personality, "冷静");
  EXPECT_EQ((*got)->background, "孤儿");

  // Everything but the appearance is absent here. An upsert that merged would keep the earlier
  // texts; this one must overwrite them with NULL.
  CharacterProfile only_appearance{.character_id = "c1",
                                   .user_id = 0,
                                   .book_id = book_id(),
                                   .appearance = "矮",
                                   .personality = std::nullopt,
                                   .background = std::nullopt,
                                   .core_belief = std::nullopt,
                                   .speech_style = std::nullopt,
                                   .fixed_constraints = std::nullopt};
  ASSERT_TRUE(repo::upsert_character_profile(path(), only_appearance));
  // One row after two upserts: the second replaced the first instead of adding to it.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_profiles"), 1);
  // Read by SQL because the joined record carries just the first two of these columns.
  for (const char* column :
       {"personality", "background", "core_belief", "speech_style", "fixed_constraints"}) {
    EXPECT_TRUE(is_null(
        std::string("SELECT ") + column + " FROM character_profiles WHERE character_id = 'c1'", {}))
        << column;
  }
  got = repo::get_character_with_profile(path(), "c1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->appearance, "矮");
  EXPECT_FALSE((*got)->personality.has_value());
}

TEST_F(CharacterRepositoryTest, UpdateChangesOnlyNameRoleImportanceAndActivity) {
  create(character("c1", 3, "2024-05-01 12:00:00"));
  // Owner, book and creation time all differ from the stored row, to show that the update ignores
  // them. The book id names no inserted book, so writing it would also break the foreign key.
  Character changed{.id = "c1",
                    .user_id = 42,
                    .book_id = book_id() + 100,
                    .name = "新名",
                    .role_type = std::nullopt,
                    .importance = 8,
                    .is_active = false,
                    .created_at = "2030-01-01 00:00:00"};
  ASSERT_TRUE(repo::update_character(path(), changed));

  auto got = repo::get_character(path(), "c1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->name, "新名");
  // An absent role in the update clears the stored one; it does not mean "leave as is".
  EXPECT_FALSE((*got)->role_type.has_value());
  EXPECT_EQ((*got)->importance, 8);
  EXPECT_FALSE((*got)->is_active);
  EXPECT_EQ((*got)->user_id, 0);
  EXPECT_EQ((*got)->book_id, book_id());
  EXPECT_EQ((*got)->created_at, "2024-05-01 12:00:00");
}

TEST_F(CharacterRepositoryTest, UpdateAndDeleteOfUnknownIdSucceedWithoutChange) {
  create(character("c1", 3, "2024-05-01 12:00:00"));
  // Changing zero rows counts as success, and the update must not create the missing character
  // either. Callers therefore cannot learn from the result whether the id existed.
  EXPECT_TRUE(repo::update_character(path(), character("ghost", 1, "")));
  EXPECT_TRUE(repo::delete_character(path(), "ghost"));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM characters"), 1);
}

TEST_F(CharacterRepositoryTest, DeleteLeavesTheProfileBehind) {
  create(character("c1", 3, "2024-05-01 12:00:00"));
  ASSERT_TRUE(repo::upsert_character_profile(path(), {.character_id = "c1",
                                                      .book_id = book_id(),
                                                      .appearance = "高",
                                                      .personality = std::nullopt,
                                                      .background = std::nullopt,
                                                      .core_belief = std::nullopt,
                                                      .speech_style = std::nullopt,
                                                      .fixed_constraints = std::nullopt}));
  ASSERT_TRUE(repo::delete_character(path(), "c1"));

  // The joined listing starts from the characters, so a profile without its character does not
  // show up in it, although the count below finds the row still in its table.
  auto joined = repo::list_characters_with_profile(path(), book_id());
  ASSERT_TRUE(joined) << joined.error().text;
  EXPECT_TRUE(joined->empty());
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_profiles WHERE character_id = 'c1'"), 1);
}

TEST_F(CharacterRepositoryTest, DuplicateIdFailsAndKeepsTheFirstRow) {
  create(character("c1", 3, "2024-05-01 12:00:00"));
  // Importance and name differ from the first row, so an insert that quietly replaced the row
  // would be caught by the name check at the end.
  Character again = character("c1", 9, "2024-05-01 12:00:00");
  again.name = "第二个";
  auto done = repo::create_character(path(), again);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text, "UNIQUE constraint failed: characters.id");
  auto got = repo::get_character(path(), "c1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->name, "角色c1");
}

TEST_F(CharacterRepositoryTest, StoredValuesAreReadStrictly) {
  create(character("a", 3, "2024-05-01 12:00:00"));
  // The flag is read as zero or non-zero: 2 counts as true and is not an error.
  sql("UPDATE characters SET is_active = 2 WHERE id = 'a'");
  auto got = repo::get_character(path(), "a");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_TRUE((*got)->is_active);

  create(character("b", 3, "2024-05-01 12:00:00"));
  // One above the 32-bit maximum of 2147483647. Importance is the sixth column, hence index 5. Row
  // "a" is still readable, but one bad row fails the whole listing, with or without the profile
  // join.
  sql("UPDATE characters SET importance = 2147483648 WHERE id = 'b'");
  auto list = repo::list_characters_by_book(path(), book_id());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, "Integer 2147483648 out of range at index 5");
  auto joined = repo::list_characters_with_profile(path(), book_id());
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().text, "Integer 2147483648 out of range at index 5");

  // Importance is repaired in the same statement because the read stops at the first bad column:
  // index 5 would be reported before index 7 was reached. SQLite keeps text that is not a number
  // as text, so the column now holds the wrong type.
  sql("UPDATE characters SET importance = 1, created_at = '2024-05-01 12:00:00' WHERE id = 'b'");
  auto one = repo::get_character_with_profile(path(), "b");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text, "Invalid column type Text at index: 7, name: created_at");
}

TEST_F(CharacterRepositoryTest, EngineFailuresComeBackUnchanged) {
  // The lambda builds the altered character in place. Its book id lies 1000 above the fixture's,
  // so no book row matches and the engine's own message must come through unaltered.
  auto unknown_book = repo::create_character(path(), [&] {
    Character c = character("c1", 1, "2024-05-01 12:00:00");
    c.book_id = book_id() + 1000;
    return c;
  }());
  ASSERT_FALSE(unknown_book);
  EXPECT_EQ(unknown_book.error().text, "FOREIGN KEY constraint failed");

  // SQLite can create a missing database file but not a missing directory, so this path cannot be
  // opened.
  auto unopenable = repo::list_characters_by_book(
      (std::filesystem::path(path()).parent_path() / "missing" / "x.db").string(), book_id());
  ASSERT_FALSE(unopenable);
  // rfind with position 0 is a "starts with" test; whatever follows the engine's opening words is
  // not pinned.
  EXPECT_EQ(unopenable.error().text.rfind("unable to open database file", 0), 0u)
      << unopenable.error().text;
}

}  // namespace
}  // namespace penlark::testing
