// The UTF-8 check skips runs of ordinary three-byte sequences; a fault inside or right after
// such a run must be reported where and as long as the byte-by-byte walk finds it.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace penlark {
namespace {

struct Case {
  std::string text;
  std::optional<std::string> error;
};

TEST(Utf8, FaultsAroundThreeByteRunsKeepTheirPlaceAndLength) {
  const Case cases[] = {
      {"中文，标点。", std::nullopt},
      {"ab中\xF0\x9F\x98\x80\xC3\xA9\xEE\x80\x80", std::nullopt},
      {"中文\xE4\xB8", "incomplete utf-8 byte sequence from index 6"},
      {"中文\xE4", "incomplete utf-8 byte sequence from index 6"},
      {"中文\xE4\x41", "invalid utf-8 sequence of 1 bytes from index 6"},
      {"中文\xE4\xB8\x41", "invalid utf-8 sequence of 2 bytes from index 6"},
      {"中\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"中\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"中\xED\x9F\xBF", std::nullopt},
      {"中文\xBF", "invalid utf-8 sequence of 1 bytes from index 6"},
      {"中文\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 6"},
      {"abcdefgh中\xFF", "invalid utf-8 sequence of 1 bytes from index 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace penlark
