/*
 * Computes a book's statistics with SQL aggregates over its chapters and presence logs. Sums,
 * counts and averages come almost directly from the engine, which turns created_at into UTC dates.
 * Streaks are worked out here instead: the distinct dates become day numbers through parse_day,
 * and compute_streaks compares neighbouring numbers. Character frequency steps its own statement,
 * so that an unreadable name can be passed over without ending the list.
 */
#include "repositories/analysis.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "common/time_text.h"

namespace penlark::repositories::analysis {
namespace {

// "%Y-%m-%d" as a day number, or none.
std::optional<int64_t> parse_day(std::string_view s) {
  // Consumes a run of digits from the front of s, greedily up to max_digits. At most four digits
  // reach from_chars, so the number always fits an int. With "2024-123-1" the month takes 12 and
  // the following dash check then meets the 3 and fails.
  auto take = [&s](size_t min_digits, size_t max_digits, int& out) {
    size_t n = 0;
    while (n < s.size() && n < max_digits && s[n] >= '0' && s[n] <= '9') ++n;
    if (n < min_digits) return false;
    std::from_chars(s.data(), s.data() + n, out);
    s.remove_prefix(n);
    return true;
  };
  auto dash = [&s] {
    if (s.empty() || s.front() != '-') return false;
    s.remove_prefix(1);
    return true;
  };
  int y = 0, m = 0, d = 0;
  // The year needs four digits, but month and day may have one, so "2024-1-5" is read like
  // "2024-01-05". Text left over after the day rejects the whole date.
  if (!take(4, 4, y) || !dash() || !take(1, 2, m) || !dash() || !take(1, 2, d) || !s.empty())
    return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  // Must come before the conversion: sys_days would carry February 30 of 2023 over to March 2
  // instead of refusing it.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

// The day of Unix seconds `now`, as days since 1970-01-01.
int64_t day_of(int64_t now) { return now >= 0 ? now / 86400 : (now - 86399) / 86400; }

// A single value; its failure gives the fallback.
template <class T, class F>
T value_or(db::Connection& conn, std::string_view sql, int64_t book_id, F reader, T fallback) {
  // The error is dropped here, so a caller cannot tell a fallback from a real value. Use this only
  // for figures that may be missing without spoiling the rest.
  auto r = db::query_one(conn, sql, {book_id}, reader);
  return r ? std::move(r).value() : std::move(fallback);
}

int64_t read_int0(db::Row& r) { return r.integer(0); }

std::string map_write_date_row(db::Row& r) { return r.text(0); }

WritingSpeedDataPoint map_daily_word_count_row(db::Row& r) {
  return WritingSpeedDataPoint{.date = r.text(0), .words = r.integer(1)};
}

CharacterFrequencyData map_character_frequency_row(db::Row& r) {
  return CharacterFrequencyData{
      .character_id = r.text(0), .character_name = r.text(1), .appearance_count = r.integer(2)};
}

}  // namespace

// The totals and the list of dates are required, and their failure ends the call. The single
// figures between them go through value_or and fall back to 0 or none. All statements share one
// connection.
db::DbResult<WritingStats> get_writing_stats(const std::string& path, int64_t book_id,
                                             int64_t now) {
  auto conn = PL_TRY(db::open_connection(path));
  WritingStats s;
  struct Totals {
    int64_t chapters, words;
  };
  auto totals = PL_TRY(db::query_one(
      conn, "SELECT COUNT(*), COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ?",
      {book_id}, [](db::Row& r) {
        return Totals{r.integer(0), r.integer(1)};
      }));
  s.total_chapters = totals.chapters;
  s.total_words = totals.words;
  // Integer division drops the remainder: 1000 words in 3 chapters give 333. The test keeps a book
  // without chapters from dividing by zero.
  s.avg_words_per_chapter = s.total_chapters < 1 ? 0 : s.total_words / s.total_chapters;

  // The three windows differ in kind: today is a UTC calendar date, the week is the last 7 × 24
  // hours, and the month begins at midnight UTC on its first day. They follow the engine's clock;
  // the parameter now only places the streaks.
  s.today_words =
      value_or<int64_t>(conn,
                        "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? "
                        "AND date(created_at, 'unixepoch') = date('now')",
                        book_id, read_int0, 0);
  s.week_words =
      value_or<int64_t>(conn,
                        "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? "
                        "AND created_at >= strftime('%s', 'now', '-7 days')",
                        book_id, read_int0, 0);
  s.month_words =
      value_or<int64_t>(conn,
                        "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? "
                        "AND created_at >= strftime('%s', 'now', 'start of month')",
                        book_id, read_int0, 0);
  s.writing_days = value_or<int64_t>(
      conn, "SELECT COUNT(DISTINCT date(created_at, 'unixepoch')) FROM chapters WHERE book_id = ?",
      book_id, read_int0, 0);
  s.max_word_count =
      value_or<int64_t>(conn, "SELECT COALESCE(MAX(word_count), 0) FROM chapters WHERE book_id = ?",
                        book_id, read_int0, 0);
  s.first_write_date = value_or<std::optional<std::string>>(
      conn, "SELECT MIN(date(created_at, 'unixepoch')) FROM chapters WHERE book_id = ?", book_id,
      [](db::Row& r) { return std::optional<std::string>(r.text(0)); }, std::nullopt);
  // Divides by days that have a chapter, not by days elapsed: 900 words on 3 writing days a month
  // apart still give 300.
  s.avg_words_per_day = s.writing_days < 1 ? 0 : s.total_words / s.writing_days;

  auto dates = PL_TRY(
      db::query_list(conn,
                     "SELECT DISTINCT date(created_at, 'unixepoch') as write_date FROM chapters "
                     "WHERE book_id = ? ORDER BY write_date DESC",
                     {book_id}, map_write_date_row));
  Streaks streaks = compute_streaks(dates, day_of(now));
  s.current_streak = streaks.current;
  s.longest_streak = streaks.longest;
  s.published_chapters = s.total_chapters;
  return s;
}

db::DbResult<std::vector<WritingSpeedDataPoint>> get_writing_speed(const std::string& path,
                                                                   int64_t book_id, int64_t days) {
  auto conn = PL_TRY(db::open_connection(path));
  // For days = 7 the engine joins the bound number into the modifier "-7 days". The window starts
  // at that exact second rather than at midnight, so the oldest day may be counted in part. Zero
  // or a negative number falls through to the whole history.
  if (days > 0) {
    // The window is bound, never written into the statement.
    return db::query_list(
        conn,
        "SELECT date(created_at, 'unixepoch') as date, COALESCE(SUM(word_count), 0) as words "
        "FROM chapters WHERE book_id = ?1 "
        "AND created_at >= strftime('%s', 'now', '-' || ?2 || ' days')\n"
        "GROUP BY date(created_at, 'unixepoch') ORDER BY date ASC",
        {book_id, days}, map_daily_word_count_row);
  }
  return db::query_list(
      conn,
      "SELECT date(created_at, 'unixepoch') as date, COALESCE(SUM(word_count), 0) as words "
      "FROM chapters WHERE book_id = ? \n"
      "GROUP BY date(created_at, 'unixepoch') ORDER BY date ASC",
      {book_id}, map_daily_word_count_row);
}

// The ten are taken among the characters that still exist and have a name to show: a deleted
// character's logs take no place in them, nor do those of a character whose name is not text,
// or is text but not UTF-8 (rows from a store another device wrote), which would otherwise fail
// the whole list.
db::DbResult<std::vector<CharacterFrequencyData>> get_character_frequency(const std::string& path,
                                                                          int64_t book_id,
                                                                          int64_t user_id) {
  constexpr std::size_t kTop = 10;
  auto conn = PL_TRY(db::open_connection(path));
  // No LIMIT: a name left out here leaves its place to the next character.
  auto stmt = PL_TRY(db::Statement::prepare(
      conn,
      "SELECT p.character_id, c.name, COUNT(*) as count FROM character_presence_logs p "
      "JOIN characters c ON c.id = p.character_id AND typeof(c.name) = 'text' "
      "WHERE p.book_id = ? AND p.user_id = ? GROUP BY p.character_id "
      "ORDER BY count DESC"));
  PL_CHECK(stmt.bind({book_id, user_id}));
  std::vector<CharacterFrequencyData> top;
  while (top.size() < kTop) {
    // The rows ran out before ten names were found, so the list is simply shorter.
    if (!PL_TRY(stmt.step())) break;
    // The name is probed through a Row of its own, so a failed read does not stay with the Row
    // that maps the record below. Only text that is not UTF-8 is skipped; any other error shows up
    // again in the mapping and ends the call.
    db::Row name(stmt.get());
    (void)name.text_view(1);
    if (!name.ok() && name.error()->kind == db::DatabaseError::Kind::TextNotUtf8) continue;
    db::Row row(stmt.get());
    auto record = map_character_frequency_row(row);
    if (!row.ok()) return fail(row.take_error());
    top.push_back(std::move(record));
  }
  return top;
}

Streaks compute_streaks(const std::vector<std::string>& dates, int64_t today) {
  std::vector<int64_t> days;
  days.reserve(dates.size());
  for (const auto& d : dates) {
    if (auto n = parse_day(d)) days.push_back(*n);
  }
  if (days.empty()) return {};
  // Both passes below need ascending days, while the query delivers them newest first.
  std::sort(days.begin(), days.end());

  Streaks s;
  int64_t check = today;
  // Walks back from the newest day; check is the latest day that would continue without a gap.
  // With today = 100 and days 95, 98, 100: 100 counts and check becomes 99, 98 is one short of it
  // and counts, check becomes 97, and 95 is two short and ends the streak at 2. Days after check,
  // such as dates in the future, are passed over.
  for (auto it = days.rbegin(); it != days.rend(); ++it) {
    int64_t diff = check - *it;
    if (diff < 0) continue;
    if (diff >= 2) break;
    ++s.current;
    check = *it - 1;
  }

  // Days 10, 11, 12, 14 grow run to 3; the gap before 14 stores 3 in best and starts again at 1.
  int64_t run = 1, best = 0;
  for (size_t i = 1; i < days.size(); ++i) {
    if (days[i] - days[i - 1] == 1) {
      ++run;
    } else {
      best = std::max(best, run);
      run = 1;
    }
  }
  // The last run is not closed by a gap inside the loop, so it is compared here.
  s.longest = std::max(best, run);
  return s;
}

}  // namespace penlark::repositories::analysis
