/*
 * Checks the writing statistics of a book: streaks, word totals, per-day speed and the ranking of
 * characters by appearances. Streaks are tested directly on date strings with a fixed day number
 * as today. The rest runs against a temporary store whose chapters and logs are placed relative to
 * the current time. Results are compared as whole JSON texts or member by member, and damaged rows
 * show which faults stop a query and which only leave a row out.
 */
#include <gtest/gtest.h>

#include "common/time_text.h"
#include "repositories/analysis.h"
#include "story_store.h"

namespace penlark::repositories::analysis {
namespace {

using testing::StoryStore;

constexpr int64_t kDay = 86400;

// Days are counted as whole UTC days since the Unix epoch, so integer division drops the time of
// day; date_of turns such a number back into a YYYY-MM-DD string.
int64_t today() { return unix_now() / kDay; }
std::string date_of(int64_t day) { return format_unix_timestamp(day * kDay).substr(0, 10); }

TEST(Streaks, Rules) {
  const int64_t t = 20000;  // 2024-10-04
  // Offsets count back from today and run newest first; a negative one lies in the future.
  struct Case {
    const char* name;
    std::vector<int64_t> days_before_today;
    int64_t current, longest;
  };
  // The two streaks follow different rules. The current one may start today or yesterday and
  // bridges a single missing day, so {0, 2, 4} counts 3. The longest needs consecutive days and
  // gives 1 for the same dates. Two missing days end the current streak: in {0, 1, 4, 5, 6} it
  // stops at 2, while 4, 5, 6 make the longest 3.
  const Case cases[] = {
      {"none", {}, 0, 0},
      {"today only", {0}, 1, 1},
      {"gaps of one day bridge the current streak", {0, 2, 4}, 3, 1},
      {"yesterday and the day before", {1, 2}, 2, 2},
      {"newest two days ago", {2, 3}, 0, 2},
      {"a gap of two days ends it", {0, 1, 4, 5, 6}, 2, 3},
      {"five days a month ago, then today", {0, 30, 31, 32, 33, 34}, 1, 5},
      {"future dates are passed over", {-3, 0, 1}, 2, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> dates;
    for (int64_t d : c.days_before_today) dates.push_back(date_of(t - d));
    Streaks s = compute_streaks(dates, t);
    EXPECT_EQ(s.current, c.current) << c.name;
    EXPECT_EQ(s.longest, c.longest) << c.name;
  }
}

TEST(Streaks, UnparsableDatesAreDropped) {
  const int64_t t = 20000;
  // 2024-02-30 has the right shape but is no real day. With the three bad entries dropped, today
  // and yesterday still join into a streak of 2.
  Streaks s = compute_streaks({date_of(t), "2024/10/03", "", "2024-02-30", date_of(t - 1)}, t);
  EXPECT_EQ(s.current, 2);
  EXPECT_EQ(s.longest, 2);
  Streaks none = compute_streaks({"x", "2024-13-01"}, t);
  EXPECT_EQ(none.current, 0);
  EXPECT_EQ(none.longest, 0);
}

class StatisticsTest : public StoryStore {
 protected:
  int64_t book_ = add_book();
};

TEST_F(StatisticsTest, EmptyBook) {
  auto s = get_writing_stats(path(), book_, unix_now());
  ASSERT_TRUE(s) << s.error().text;
  // Plain json sorts its keys, hence the alphabetical text. With no chapters the averages are 0
  // and the first date is null.
  EXPECT_EQ(to_text(json(*s)),
            R"({"avgWordsPerChapter":0,"avgWordsPerDay":0,"currentStreak":0,)"
            R"("firstWriteDate":null,"longestStreak":0,"maxWordCount":0,"monthWords":0,)"
            R"("publishedChapters":0,"todayWords":0,"totalChapters":0,"totalWords":0,)"
            R"("weekWords":0,"writingDays":0})");
}

TEST_F(StatisticsTest, ThreeChaptersToday) {
  int64_t now = unix_now();
  // 400 + 300 + 300 = 1000 words over three chapters gives 1000 / 3 = 333, rounded down, and all
  // of it falls on a single writing day.
  for (int64_t words : {400, 300, 300}) add_chapter(book_, words, now);
  add_chapter(add_book(), 5000, now);  // another book
  auto s = get_writing_stats(path(), book_, unix_now());
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->total_words, 1000);
  EXPECT_EQ(s->today_words, 1000);
  EXPECT_EQ(s->week_words, 1000);
  EXPECT_EQ(s->month_words, 1000);
  EXPECT_EQ(s->total_chapters, 3);
  EXPECT_EQ(s->published_chapters, 3);
  EXPECT_EQ(s->avg_words_per_chapter, 333);
  EXPECT_EQ(s->writing_days, 1);
  EXPECT_EQ(s->avg_words_per_day, 1000);
  EXPECT_EQ(s->max_word_count, 400);
  EXPECT_EQ(s->current_streak, 1);
  EXPECT_EQ(s->longest_streak, 1);
  EXPECT_EQ(s->first_write_date, date_of(now / kDay));
}

TEST_F(StatisticsTest, DaysStreaksAndWindows) {
  int64_t t = today();
  // Four chapters on three days, 100 words in all, so the daily average is 33. The chapter 40 days
  // back is outside the week, leaving 20 + 30 + 40 = 90. Nothing was written today, but yesterday
  // keeps the current streak alive at 2.
  add_chapter(book_, 10, (t - 40) * kDay + 23 * 3600 + 1800);  // 23:30 UTC counts for that day
  add_chapter(book_, 20, (t - 2) * kDay + 60);
  add_chapter(book_, 30, (t - 1) * kDay + 60);
  add_chapter(book_, 40, (t - 1) * kDay + 120);
  auto s = get_writing_stats(path(), book_, unix_now());
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->writing_days, 3);
  EXPECT_EQ(s->avg_words_per_day, 100 / 3);
  EXPECT_EQ(s->week_words, 90);
  EXPECT_EQ(s->today_words, 0);
  EXPECT_EQ(s->current_streak, 2);
  EXPECT_EQ(s->longest_streak, 2);
  EXPECT_EQ(s->first_write_date, date_of(t - 40));

  // A span of zero or less means no limit. Days come oldest first with one entry each, so
  // yesterday's 30 and 40 words merge into 70.
  auto all = get_writing_speed(path(), book_, 0);
  ASSERT_TRUE(all) << all.error().text;
  EXPECT_EQ(to_text(json(*all)), R"([{"date":")" + date_of(t - 40) + R"(","words":10},)" +
                                     R"({"date":")" + date_of(t - 2) + R"(","words":20},)" +
                                     R"({"date":")" + date_of(t - 1) + R"(","words":70}])");
  EXPECT_EQ(get_writing_speed(path(), book_, -5)->size(), 3u);
  auto week = get_writing_speed(path(), book_, 7);
  ASSERT_TRUE(week) << week.error().text;
  EXPECT_EQ(week->size(), 2u);
  // A huge span is not the same as no limit: the call succeeds but lists no days.
  EXPECT_EQ(get_writing_speed(path(), book_, 1000000000000)->size(), 0u);
}

TEST_F(StatisticsTest, TextCreationTimeFailsStreaksAndSpeed) {
  add_chapter(book_, 10, unix_now());
  // SQLite's date functions give NULL for text they cannot read as a time. Both calls fail on that
  // NULL, and the column name in each error tells the two queries apart.
  sql("UPDATE chapters SET created_at = 'soon'");
  auto s = get_writing_stats(path(), book_, unix_now());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "Invalid column type Null at index: 0, name: write_date");
  EXPECT_EQ(get_writing_speed(path(), book_, 0).error().text,
            "Invalid column type Null at index: 0, name: date");
  EXPECT_FALSE(get_writing_stats(unopenable_path(), book_, unix_now()));
}

TEST_F(StatisticsTest, CharacterFrequencyTopTenOfTheUser) {
  auto character = [&](int i) {
    std::string id = "c" + std::to_string(i);
    sql("INSERT INTO characters (id, user_id, book_id, name) VALUES (?1, 0, ?2, ?3)",
        {id, book_, "角色" + std::to_string(i)});
    return id;
  };
  // The counter is shared by all calls of logs, so each row gets an id of its own.
  int log = 0;
  auto logs = [&](const std::string& character_id, int n, int64_t user, int64_t book) {
    for (int k = 0; k < n; ++k) {
      sql("INSERT INTO character_presence_logs (id, user_id, book_id, character_id, chapter_id, "
          "chapter_index, presence_type, action_summary) VALUES (?1, ?2, ?3, ?4, '1', 1, 'p', 'a')",
          {"log" + std::to_string(log++), user, book, character_id});
    }
  };
  // Character i gets i + 1 logs, from 2 for c1 up to 13 for c12, so the ten places run from c12
  // down to c3. If the extra 50 logs of another user or another book were counted, c1 or c2 would
  // come out on top.
  for (int i = 1; i <= 12; ++i) logs(character(i), i + 1, 0, book_);
  logs("c1", 50, 1, book_);      // another user
  logs("c2", 50, 0, book_ + 1);  // another book
  logs("deleted", 100, 0, book_);

  auto top = get_character_frequency(path(), book_, 0);
  ASSERT_TRUE(top) << top.error().text;
  ASSERT_EQ(top->size(), 10u);  // the deleted character takes none of the ten places
  EXPECT_EQ(to_text(json((*top)[0])),
            R"({"appearanceCount":13,"characterId":"c12","characterName":"角色12"})");
  EXPECT_EQ((*top)[8].character_id, "c4");
  EXPECT_EQ((*top)[9].character_id, "c3");
  EXPECT_FALSE(get_character_frequency(unopenable_path(), book_, 0));
}

// A store pushed by another device may hold a name that is not text; that character is left
// out and the others are still listed.
TEST_F(StatisticsTest, CharacterFrequencySkipsANameThatIsNotText) {
  // The blob holds the UTF-8 bytes of 林, so only its storage type sets it apart from a proper
  // name. With three logs against one it would rank first if it were let through.
  sql("INSERT INTO characters (id, user_id, book_id, name) VALUES ('named', 0, ?1, '林远'), "
      "('blob', 0, ?1, X'E69E97')",
      {book_});
  int log = 0;
  for (auto [id, n] : {std::pair{"named", 1}, std::pair{"blob", 3}})
    for (int k = 0; k < n; ++k)
      sql("INSERT INTO character_presence_logs (id, user_id, book_id, character_id, chapter_id, "
          "chapter_index, presence_type, action_summary) VALUES (?1, 0, ?2, ?3, '1', 1, 'p', 'a')",
          {"log" + std::to_string(log++), book_, std::string(id)});
  auto top = get_character_frequency(path(), book_, 0);
  ASSERT_TRUE(top) << top.error().text;
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ(to_text(json((*top)[0])),
            R"({"appearanceCount":1,"characterId":"named","characterName":"林远"})");
}

// A name that is text but not UTF-8 (a cut character, a byte no UTF-8 holds) is left out like
// one that is not text, and takes none of the ten places.
TEST_F(StatisticsTest, CharacterFrequencySkipsATextNameThatIsNotUtf8) {
  int log = 0;
  auto character = [&](const std::string& id, const std::string& name_sql, int logs) {
    // name_sql is spliced into the statement because it is an SQL expression such as a CAST; as a
    // bound parameter it would be stored as literal text.
    sql("INSERT INTO characters (id, user_id, book_id, name) VALUES (?1, 0, ?2, " + name_sql + ")",
        {id, book_});
    for (int k = 0; k < logs; ++k)
      sql("INSERT INTO character_presence_logs (id, user_id, book_id, character_id, chapter_id, "
          "chapter_index, presence_type, action_summary) VALUES (?1, 0, ?2, ?3, '1', 1, 'p', 'a')",
          {"log" + std::to_string(log++), book_, id});
  };
  const std::pair<const char*, const char*> unshowable[] = {
      {"cut", "CAST(X'E69E' AS TEXT)"},          // the first two bytes of 林
      {"ff", "CAST(X'41FF42' AS TEXT)"},         // a byte no UTF-8 text holds
      {"surrogate", "CAST(X'EDA080' AS TEXT)"},  // a UTF-16 surrogate written as UTF-8
      {"blob", "X'E69E97'"},
  };
  // With 20 logs each, these four would outrank the valid names, which have at most 11, so any
  // that slipped through would show at the top.
  for (const auto& [id, name_sql] : unshowable) character(id, name_sql, 20);
  for (int i = 1; i <= 11; ++i)
    character("n" + std::to_string(i), "'角色" + std::to_string(i) + "'", i);
  // Confirms the setup: three cast names and eleven ordinary ones are stored as text, and only the
  // blob is not. The casts therefore test the UTF-8 rule and not the type rule.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM characters WHERE typeof(name) = 'text'"), 14);

  auto top = get_character_frequency(path(), book_, 0);
  ASSERT_TRUE(top) << top.error().text;
  ASSERT_EQ(top->size(), 10u);
  EXPECT_EQ(to_text(json((*top)[0])),
            R"({"appearanceCount":11,"characterId":"n11","characterName":"角色11"})");
  // n1, with a single log, is the one valid name that finds no place among the ten.
  EXPECT_EQ((*top)[9].character_id, "n2");
}

}  // namespace
}  // namespace penlark::repositories::analysis
