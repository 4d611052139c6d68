/*
 * Checks how foreshadowing threads are stored, listed, updated and counted, by running the
 * repository functions against the database file at path(). A test builds a Foreshadowing value
 * with the fixture, saves it through create_foreshadowing, then reads it back through a listing or
 * through raw SQL when the stored column type matters. Rows hang off one book and one chapter that
 * the fixture adds before the test body runs. Raw SQL is also used to plant values that the
 * repository functions would not write, so that read failures can be checked.
 */
#include "repositories/foreshadowing.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "repositories/foreshadowing_analysis.h"
#include "story_store.h"

namespace penlark::repositories::analysis {
namespace {

using testing::StoryStore;

class ForeshadowingTest : public StoryStore {
 protected:
  // Fields not named here keep their defaults, which the JSON test relies on: user_id comes out as
  // 0 and the optional texts as null. Tests that need another type, description or time change the
  // returned copy before saving it.
  Foreshadowing thread(const std::string& id, int32_t chapter_index, int32_t importance,
                       const std::string& status,
                       const std::string& created = "2024-01-01 00:00:00") {
    return Foreshadowing{.id = id,
                         .book_id = book_,
                         .chapter_id = chapter_,
                         .chapter_index = chapter_index,
                         .thread_type = "item",
                         .title = "玉佩",
                         .importance = importance,
                         .status = status,
                         .created_at = created};
  }
  // Lists are compared by id so that a test states just membership and order. A failed result is
  // reported with its error text and gives an empty vector, so a check for emptiness still fails
  // the test through the EXPECT_TRUE.
  std::vector<std::string> ids(const db::DbResult<std::vector<Foreshadowing>>& r) {
    std::vector<std::string> out;
    EXPECT_TRUE(r) << r.error().text;
    if (r)
      for (const auto& f : *r) out.push_back(f.id);
    return out;
  }
  // Declaration order matters: chapter_ is initialised from book_, so book_ has to come first.
  // Both initialisers run once the StoryStore base is constructed.
  int64_t book_ = add_book();
  int64_t chapter_ = add_chapter(book_, 1, 1700000000);
};

TEST_F(ForeshadowingTest, RoundTripJsonWithNulls) {
  ASSERT_TRUE(create_foreshadowing(path(), thread("f1", 2, 5, "active")));
  // The three typeof results are joined, so "nullnullnull" proves that unset times are stored as
  // SQL NULL and not as empty text or zero.
  EXPECT_EQ(text_of("SELECT typeof(resolved_at) || typeof(triggered_at) || typeof(abandoned_at) "
                    "FROM foreshadowing_threads"),
            "nullnullnull");
  auto list = list_foreshadowings(path(), book_);
  ASSERT_TRUE(list) << list.error().text;
  // The whole text is compared, which pins the key spelling too: chapter_index and user_id stay in
  // snake case while createdAt and threadType are camel case. Renaming a key or dropping a null
  // field breaks this check.
  EXPECT_EQ(to_text(json(*list)),
            R"([{"abandonedAt":null,"book_id":)" + std::to_string(book_) + R"(,"chapter_id":)" +
                std::to_string(chapter_) +
                R"(,"chapter_index":2,"createdAt":"2024-01-01 00:00:00","description":null,)"
                R"("id":"f1","importance":5,"relatedCharacters":null,"resolutionHints":null,)"
                R"("resolvedAt":null,"resolvedChapterId":null,"resolvedChapterIndex":null,)"
                R"("status":"active","threadType":"item","title":"玉佩","triggerConditions":null,)"
                R"("triggeredAt":null,"user_id":0}])");
}

// The rows are inserted out of order on purpose. The full listing goes by chapter index and then
// creation time; the high priority listing goes by importance, highest first, and leaves out
// resolved and abandoned threads.
TEST_F(ForeshadowingTest, ListingOrders) {
  ASSERT_TRUE(create_foreshadowing(path(), thread("late_chapter", 9, 9, "active")));
  ASSERT_TRUE(
      create_foreshadowing(path(), thread("newer", 1, 7, "triggered", "2024-02-01 00:00:00")));
  ASSERT_TRUE(create_foreshadowing(path(), thread("older", 1, 7, "active", "2024-01-01 00:00:00")));
  ASSERT_TRUE(create_foreshadowing(path(), thread("low", 0, 6, "active")));
  ASSERT_TRUE(create_foreshadowing(path(), thread("resolved", 0, 10, "resolved")));
  ASSERT_TRUE(create_foreshadowing(path(), thread("abandoned", 0, 10, "abandoned")));
  // "older" precedes "newer" in chapter 1 although it was inserted later. The three chapter 0 rows
  // share one creation time and are expected in insertion order, with importance 6 ahead of 10, so
  // importance plays no part here.
  EXPECT_EQ(
      ids(list_foreshadowings(path(), book_)),
      (std::vector<std::string>{"low", "resolved", "abandoned", "older", "newer", "late_chapter"}));
  // Importance 7 is in and 6 is out. "late_chapter" leads with 9 despite its chapter, the two
  // sevens follow oldest first, and a triggered thread still counts as open.
  EXPECT_EQ(ids(list_high_priority_foreshadowings(path(), book_)),
            (std::vector<std::string>{"late_chapter", "older", "newer"}));
  EXPECT_TRUE(ids(list_high_priority_foreshadowings(path(), book_ + 1)).empty());
}

TEST_F(ForeshadowingTest, TriggerAndAbandonStampTheTimeGiven) {
  ASSERT_TRUE(create_foreshadowing(path(), thread("f1", 0, 8, "active")));
  ASSERT_TRUE(trigger_foreshadowing(path(), "f1", 1700000000));
  // Importance 8 keeps the thread in this listing after triggering. The element is copied out
  // because the result is a temporary that dies at the end of the statement.
  auto f = list_high_priority_foreshadowings(path(), book_)->at(0);
  EXPECT_EQ(f.status, "triggered");
  EXPECT_EQ(f.triggered_at, "2023-11-14 22:13:20");
  // The two stamps are stored differently: triggered_at as an integer, abandoned_at as text. Both
  // read back in the same text form, so 1700000000 becomes 2023-11-14 22:13:20.
  EXPECT_EQ(text_of("SELECT typeof(triggered_at) FROM foreshadowing_threads"), "integer");

  ASSERT_TRUE(abandon_foreshadowing(path(), "f1", 1700000001));
  // Abandoning removes the thread from the high priority listing, hence the switch to the full
  // one.
  f = list_foreshadowings(path(), book_)->at(0);
  EXPECT_EQ(f.status, "abandoned");
  EXPECT_EQ(text_of("SELECT typeof(abandoned_at) FROM foreshadowing_threads"), "text");
  EXPECT_EQ(f.abandoned_at, "2023-11-14 22:13:21");
  EXPECT_EQ(f.abandoned_at, text_of("SELECT abandoned_at FROM foreshadowing_threads"));
  EXPECT_EQ(f.triggered_at, "2023-11-14 22:13:20");  // the other time stays
  // An id that matches no row counts as success, so callers can't learn from the result whether
  // anything changed.
  EXPECT_TRUE(trigger_foreshadowing(path(), "missing", 1700000000));
  EXPECT_TRUE(abandon_foreshadowing(path(), "missing", 1700000000));
  EXPECT_TRUE(delete_foreshadowing(path(), "missing"));
}

// Every field altered below is either expected to change or expected to keep its first value,
// which fixes the set of columns an update may touch. The trigger time is among those kept: it is
// not written by this path.
TEST_F(ForeshadowingTest, UpdateWritesOnlyItsColumns) {
  auto f = thread("f1", 3, 5, "active");
  f.description = "旧";
  ASSERT_TRUE(create_foreshadowing(path(), f));
  auto changed = f;
  changed.title = "新";
  changed.description.reset();
  changed.status = "resolved";
  changed.resolved_at = "2024-05-05 05:05:05";
  changed.resolved_chapter_id = chapter_;
  changed.resolved_chapter_index = 8;
  changed.chapter_index = 99;
  changed.user_id = 5;
  changed.created_at = "2030-01-01 00:00:00";
  changed.triggered_at = "2024-05-05 05:05:05";
  ASSERT_TRUE(update_foreshadowing(path(), changed));
  auto stored = list_foreshadowings(path(), book_)->at(0);
  EXPECT_EQ(stored.title, "新");
  EXPECT_FALSE(stored.description);
  EXPECT_EQ(stored.resolved_at, "2024-05-05 05:05:05");
  // The resolved time is given as text but stored as Unix seconds, so the raw column is compared
  // with the converted number.
  EXPECT_EQ(scalar("SELECT resolved_at FROM foreshadowing_threads"),
            datetime_text_to_unix("2024-05-05 05:05:05"));
  EXPECT_EQ(stored.resolved_chapter_index, 8);
  EXPECT_EQ(stored.chapter_index, 3);
  EXPECT_EQ(stored.user_id, 0);
  EXPECT_EQ(stored.created_at, "2024-01-01 00:00:00");
  EXPECT_FALSE(stored.triggered_at);
  EXPECT_TRUE(update_foreshadowing(path(), thread("missing", 0, 0, "x")));
}

TEST_F(ForeshadowingTest, FailuresAreTheEnginesOwn) {
  auto f = thread("f1", 0, 5, "active");
  f.created_at = "bad";
  // Read before the insert so that it is a lower bound: an unparsable creation time is replaced by
  // the current time instead of failing the insert.
  int64_t before = unix_now();
  ASSERT_TRUE(create_foreshadowing(path(), f));
  EXPECT_GE(scalar("SELECT created_at FROM foreshadowing_threads"), before);
  EXPECT_EQ(create_foreshadowing(path(), f).error().text,
            "UNIQUE constraint failed: foreshadowing_threads.id");
  // Text in the time column makes the whole listing fail with the column's name, rather than
  // skipping the row or returning a blank time.
  sql("UPDATE foreshadowing_threads SET created_at = 'x'");
  EXPECT_EQ(list_foreshadowings(path(), book_).error().text,
            "Invalid column type Text at index: 13, name: created_at");
  EXPECT_FALSE(list_foreshadowings(unopenable_path(), book_));
}

TEST_F(ForeshadowingTest, StatsCountExactTexts) {
  auto s0 = get_foreshadowing_stats(path(), book_);
  ASSERT_TRUE(s0);
  EXPECT_EQ(to_text(json(*s0)),
            R"({"abandoned":0,"active":0,"byType":{"character":0,"emotion":0,"event":0,)"
            R"("item":0,"location":0,"plot":0},"resolved":0,"total":0,"triggered":0})");
  // The ASSERT inside returns from the lambda alone, so a failed insert is recorded but the test
  // goes on.
  auto typed = [&](const std::string& id, const std::string& type, const std::string& status) {
    auto f = thread(id, 0, 5, status);
    f.thread_type = type;
    ASSERT_TRUE(create_foreshadowing(path(), f));
  };
  typed("a", "character", "active");
  typed("b", "Character", "active");
  typed("c", "plot", "planted");
  typed("d", "plot", "resolved");
  typed("e", "emotion", "abandoned");
  auto s = get_foreshadowing_stats(path(), book_);
  ASSERT_TRUE(s);
  // Unknown texts still count towards the total. "Character" adds to active but to no type, since
  // case matters, and "planted" adds to plot but to no status: hence total 5 while the four
  // statuses sum to 4 and the types to 4.
  EXPECT_EQ(to_text(json(*s)),
            R"({"abandoned":1,"active":2,"byType":{"character":1,"emotion":1,"event":0,)"
            R"("item":0,"location":0,"plot":2},"resolved":1,"total":5,"triggered":0})");
  EXPECT_FALSE(get_foreshadowing_stats(unopenable_path(), book_));
}

}  // namespace
}  // namespace penlark::repositories::analysis
