#include "common/time_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace penlark {
namespace {

TEST(TimeText, FormatsSecondsAsUtcText) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01 00:00:00"},
      {86399, "1970-01-01 23:59:59"},
      {-1, "1969-12-31 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},
      {1700000000, "2023-11-14 22:13:20"},
      {253402300799, "9999-12-31 23:59:59"},
      // A day after another and back again: no date is carried over from the one before.
      {86400, "1970-01-02 00:00:00"},
      {1, "1970-01-01 00:00:01"},
      // The edges of the four-digit years, each way.
      {-62167219200, "0000-01-01 00:00:00"},
      {-62167219201, "-0001-12-31 23:59:59"},
      {253402300800, "+10000-01-01 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
      {LLONG_MAX, "1970-01-01 00:00:00"},
      {LLONG_MIN, "1970-01-01 00:00:00"},
      {8210298412800, "1970-01-01 00:00:00"},  // year 262144: past the calendar
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(format_unix_timestamp(seconds), text) << seconds;
}

TEST(TimeText, ParsesExactFormatAndFallsBackToNow) {
  EXPECT_EQ(datetime_text_to_unix("2000-02-29 00:00:00"), 951782400);
  EXPECT_EQ(datetime_text_to_unix("1969-12-31 23:59:59"), -1);
  EXPECT_EQ(datetime_text_to_unix("1970-01-01 00:00:00"), 0);
  for (const char* bad :
       {"2023-02-30 10:00:00", "2023-01-01", "2023-01-01T10:00:00", "2023-01-01 10:00:00.5", "",
        "2023-01-01 24:00:00", "2023-01-01 10:00:00 ", "abc"}) {
    int64_t before = unix_now();
    int64_t got = datetime_text_to_unix(bad);
    EXPECT_GE(got, before) << bad;
    EXPECT_LE(got, unix_now()) << bad;
  }
  // Everything the program writes parses back to the same seconds.
  for (int64_t s : {int64_t{-86400 * 400}, int64_t{0}, int64_t{1234567890}, int64_t{253402300799}})
    EXPECT_EQ(datetime_text_to_unix(format_unix_timestamp(s)), s);
}

}  // namespace
}  // namespace penlark
