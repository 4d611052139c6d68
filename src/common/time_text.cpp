/*
 * Turns Unix seconds into UTC date-and-time text and back. Text is read field by field with one
 * moving position, checked against the calendar, then summed from a day count; seconds are split
 * into a day and a time of day, and the day into year, month and day. Both directions count days
 * from 1970-01-01. Formatting takes a quick path with a date remembered per thread, and a general
 * path for years outside 0 to 9999.
 */
#include "common/time_text.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace penlark {
namespace {

// Howard Hinnant's civil-from-days / days-from-civil, valid far beyond the range we accept.
struct Civil {
  int64_t year;
  unsigned month, day;
};

// Counts from 0000-03-01 in eras of 400 years (146097 days), so the leap day is the last day of
// its year. Day 0 becomes 719468: era 4, day 135080 of it, year 369 of it, day 306 of the
// March-based 1969, which is 1970-01-01.
Civil civil_from_days(int64_t z) {
  z += 719468;
  // Division truncates toward zero, so a negative day is shifted first to round down: -1 falls in
  // era -1 and doe stays within 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// The inverse of civil_from_days. It checks nothing, so month and day must already be valid.
// 2000-02-29 counts as the last day of March-based 1999 and gives 11016.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table; parse_datetime tests it first.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads 1..max_digits digits (at least min_digits) at pos.
std::optional<int64_t> read_number(std::string_view s, size_t& pos, size_t min_digits,
                                   size_t max_digits) {
  size_t start = pos;
  int64_t v = 0;
  // Digits past max_digits stay unread and fail the caller's next check: a month of "123" reads as
  // 12, then "3" is not the expected hyphen.
  while (pos < s.size() && pos - start < max_digits && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  if (pos - start < min_digits) return std::nullopt;
  return v;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

std::optional<int64_t> parse_datetime(std::string_view s) {
  size_t pos = 0;
  bool negative = expect(s, pos, '-');
  if (!negative) expect(s, pos, '+');
  auto year = read_number(s, pos, 1, 6);
  if (!year || !expect(s, pos, '-')) return std::nullopt;
  auto month = read_number(s, pos, 1, 2);
  if (!month || !expect(s, pos, '-')) return std::nullopt;
  auto day = read_number(s, pos, 1, 2);
  if (!day || !expect(s, pos, ' ')) return std::nullopt;
  auto hour = read_number(s, pos, 1, 2);
  if (!hour || !expect(s, pos, ':')) return std::nullopt;
  auto minute = read_number(s, pos, 1, 2);
  if (!minute || !expect(s, pos, ':')) return std::nullopt;
  auto second = read_number(s, pos, 1, 2);
  if (!second || pos != s.size()) return std::nullopt;
  int64_t y = negative ? -*year : *year;
  if (*month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > days_in_month(y, static_cast<unsigned>(*month))) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return days_from_civil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
         *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TimeText unix_time_text(int64_t seconds) {
  static constexpr std::string_view kEpoch = "1970-01-01 00:00:00";
  TimeText out;
  auto set = [&out](std::string_view text) {
    std::memcpy(out.text_, text.data(), text.size());
    out.size_ = static_cast<unsigned char>(text.size());
    return out;
  };
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Rounds down to the day before for negative times: -1 becomes day -1 with 86399 seconds,
  // 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  const unsigned hh = static_cast<unsigned>(rem / 3600), mi = static_cast<unsigned>(rem / 60 % 60),
                 ss = static_cast<unsigned>(rem % 60);
  // Years 0 to 9999, the common case, written digit by digit: row readers format a time per
  // row. The rows of one list mostly fall on a few days, so each thread keeps its last date.
  constexpr int64_t kYear0 = -719528, kYear10000 = 2932897;  // days from 1970-01-01
  if (days >= kYear0 && days < kYear10000) {
    // Starts at a day the test above excludes, so the unfilled last_date is not used before a
    // first date is written.
    thread_local int64_t last_day = kYear10000;
    thread_local char last_date[10];
    auto put2 = [](char* at, unsigned v) {
      at[0] = static_cast<char>('0' + v / 10);
      at[1] = static_cast<char>('0' + v % 10);
    };
    if (days != last_day) {
      Civil c = civil_from_days(days);
      unsigned y = static_cast<unsigned>(c.year);
      put2(last_date, y / 100);
      put2(last_date + 2, y % 100);
      last_date[4] = '-';
      put2(last_date + 5, c.month);
      last_date[7] = '-';
      put2(last_date + 8, c.day);
      last_day = days;
    }
    char* t = out.text_;
    std::memcpy(t, last_date, 10);
    t[10] = ' ';
    put2(t + 11, hh);
    t[13] = ':';
    put2(t + 14, mi);
    t[16] = ':';
    put2(t + 17, ss);
    out.size_ = 19;
    return out;
  }
  // Beyond ±(2^31 days) the date is far outside the accepted years anyway.
  if (days > (int64_t{1} << 31) || days < -(int64_t{1} << 31)) return set(kEpoch);
  Civil c = civil_from_days(days);
  if (c.year < -262143 || c.year > 262142) return set(kEpoch);
  char buf[48];
  // The width of five includes the sign: year 10000 prints as +10000 and year -1 as -0001.
  int n = std::snprintf(buf, sizeof buf, "%+05lld-%02u-%02u %02u:%02u:%02u",
                        static_cast<long long>(c.year), c.month, c.day, hh, mi, ss);
  return set(std::string_view(buf, static_cast<size_t>(n)));
}

int64_t datetime_text_to_unix(std::string_view text) {
  if (auto v = parse_datetime(text)) return *v;
  return unix_now();
}

}  // namespace penlark
