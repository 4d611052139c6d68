/*
 * Checks saving and reading the current state of a character, which is kept as one row per
 * character. A save inserts when no row exists and otherwise updates it: owner and book stay as
 * first saved, while the other members are replaced, including by nothing. Reads tell a missing
 * row from a failure and refuse stored values that do not fit the members. Because a save first
 * looks and then writes, one test also runs many first saves in parallel.
 */
#include "repositories/character_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/json.h"
#include "common/time_text.h"
#include "store_fixture.h"

namespace penlark::testing {
namespace {

namespace repo = repositories::character;

class CharacterStateTest : public CharacterStoreTest {
 protected:
  // Fills all the optional members, so that a later save without them can show each one being
  // cleared.
  CharacterState full_state() {
    return CharacterState{.character_id = "c1",
                          .user_id = 0,
                          .book_id = book_id(),
                          .physical_state = "受伤",
                          .mental_state = "愤怒",
                          .motivation = "复仇",
                          .last_location = "北城",
                          .source_chapter_id = "12",
                          .source_chapter_index = 12,
                          .updated_at = "2024-05-01 12:00:00"};
  }
  // Returns a default state when there is no row, so callers need no check of their own; the
  // failure is already recorded by then.
  CharacterState stored(const std::string& id = "c1") {
    auto got = repo::get_character_state(path(), id);
    EXPECT_TRUE(got) << got.error().text;
    EXPECT_TRUE(got && got->has_value());
    return got && got->has_value() ? **got : CharacterState{};
  }
};

TEST_F(CharacterStateTest, NeverSavedIsNone) {
  auto got = repo::get_character_state(path(), "c1");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_FALSE(got->has_value());
}

TEST_F(CharacterStateTest, FirstSaveInsertsAndReadsBack) {
  ASSERT_TRUE(repo::save_character_state(path(), full_state()));
  EXPECT_EQ(sql_int("SELECT updated_at FROM character_states WHERE character_id = 'c1'"),
            kNoonMay1);
  EXPECT_EQ(to_text(json(stored())),
            R"({"book_id":)" + std::to_string(book_id()) +
                R"(,"characterId":"c1","lastLocation":"北城","mentalState":"愤怒",)"
                R"("motivation":"复仇","physicalState":"受伤","sourceChapterId":"12",)"
                R"("sourceChapterIndex":12,"updatedAt":"2024-05-01 12:00:00","user_id":0})");
}

TEST_F(CharacterStateTest, SecondSaveUpdatesTheSameRowAndKeepsOwner) {
  ASSERT_TRUE(repo::save_character_state(path(), full_state()));
  // Another owner, another book and no optional values: the save must ignore the first two and
  // still write the empty members over the old texts.
  CharacterState blank{.character_id = "c1",
                       .user_id = 7,
                       .book_id = book_id() + 50,
                       .physical_state = std::nullopt,
                       .mental_state = std::nullopt,
                       .motivation = std::nullopt,
                       .last_location = std::nullopt,
                       .source_chapter_id = std::nullopt,
                       .source_chapter_index = std::nullopt,
                       .updated_at = "2024-06-01 00:00:00"};
  ASSERT_TRUE(repo::save_character_state(path(), blank));

  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_states"), 1);
  CharacterState s = stored();
  EXPECT_EQ(s.user_id, 0);
  EXPECT_EQ(s.book_id, book_id());
  // An optional counts as true when it holds a value, even an empty string, so this single check
  // demands that all six are truly absent.
  EXPECT_FALSE(s.physical_state || s.mental_state || s.motivation || s.last_location ||
               s.source_chapter_id || s.source_chapter_index);
  EXPECT_EQ(s.updated_at, "2024-06-01 00:00:00");
  EXPECT_NE(to_text(json(s)).find(R"("sourceChapterIndex":null)"), std::string::npos);
  // These columns have no counterpart among the members set above, so neither save supplies a
  // value and they must stay NULL.
  for (const char* column : {"surface_motivation", "deep_motivation", "motivation_change"}) {
    EXPECT_TRUE(is_null(
        std::string("SELECT ") + column + " FROM character_states WHERE character_id = 'c1'", {}))
        << column;
  }
}

TEST_F(CharacterStateTest, UnparsableTimeIsStoredAsTheTimeOfTheSave) {
  CharacterState s = full_state();
  s.updated_at = "昨天";
  int64_t before = unix_now();
  ASSERT_TRUE(repo::save_character_state(path(), s));
  int64_t at = sql_int("SELECT updated_at FROM character_states WHERE character_id = 'c1'");
  EXPECT_GE(at, before);
  EXPECT_LE(at, unix_now());
}

// Many first saves of one character at once: the check and the insert are one unit, so
// every save succeeds and exactly one row results (no primary-key failure).
TEST_F(CharacterStateTest, ConcurrentFirstSavesNeverCollide) {
  constexpr int kSavers = 6;
  // Sized up front so that each thread writes its own slot; no lock is needed and the vector never
  // reallocates under them.
  std::vector<std::string> failures(kSavers);
  std::vector<std::thread> savers;
  for (int i = 0; i < kSavers; ++i) {
    // i is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    savers.emplace_back([&, i] {
      CharacterState s = full_state();
      s.motivation = "动机" + std::to_string(i);
      auto done = repo::save_character_state(path(), s);
      if (!done) failures[i] = done.error().text;
    });
  }
  // The joins must come before the slots are read, and before the vector goes out of scope:
  // destroying a thread that is still joinable ends the program.
  for (auto& t : savers) t.join();
  for (int i = 0; i < kSavers; ++i) EXPECT_EQ(failures[i], "") << "saver " << i;
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_states"), 1);
}

TEST_F(CharacterStateTest, StoredValuesAreReadStrictly) {
  ASSERT_TRUE(repo::save_character_state(path(), full_state()));
  // This is 2 to the power 32, whose low 32 bits are zero. A read that merely cut the value down
  // would report chapter 0; the range check turns it into an error instead.
  sql("UPDATE character_states SET source_chapter_index = 4294967296");
  auto got = repo::get_character_state(path(), "c1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Integer 4294967296 out of range at index 8");

  // NULL is a legal "no chapter", so this repairs the first column and leaves user_id as the one
  // unreadable value.
  sql("UPDATE character_states SET source_chapter_index = NULL, user_id = 'x'");
  got = repo::get_character_state(path(), "c1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Invalid column type Text at index: 1, name: user_id");
}

}  // namespace
}  // namespace penlark::testing
