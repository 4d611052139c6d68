// The UTF-8 check skips runs of ordinary three-byte sequences; a fault inside or right after
// such a run must be reported where and as long as the byte-by-byte walk finds it.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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

// The Unicode table of well-formed byte sequences, read one sequence at a time.
bool well_formed(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    unsigned b = p[i];
    size_t width = b < 0x80                 ? 1
                   : b >= 0xC2 && b <= 0xDF ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
    if (width == 0 || i + width > s.size()) return false;
    unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    for (size_t k = 1; k < width; ++k) {
      unsigned c = p[i + k];
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += width;
  }
  return true;
}

// The check reads long texts sixteen bytes at a time: every sequence of up to four bytes, in
// short and long texts, is judged as the table judges it.
TEST(Utf8, EveryShortSequenceIsJudgedAsTheTableJudgesIt) {
  const unsigned char followers[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                     0xC2, 0xDF, 0xE0, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // Short texts are walked byte by byte, long ones by blocks: sequences at the start, at and
  // across the boundaries of blocks, and in the last block read again from its end.
  const std::string prefixes[] = {"", "abcdefghijklmn", std::string(29, 'a'),
                                  "中文中文中文中文中文", std::string(46, 'a')};
  size_t mismatches = 0;
  auto judge = [&](const std::string& seq) {
    for (const auto& prefix : prefixes) {
      for (const char* suffix : {"", "z", "中"}) {
        std::string text = prefix + seq + suffix;
        if (is_valid_utf8(text) != well_formed(text) && ++mismatches <= 10)
          ADD_FAILURE() << "bytes " << ::testing::PrintToString(text);
      }
    }
  };
  for (unsigned a = 0; a < 256; ++a) {
    judge(std::string(1, static_cast<char>(a)));
    for (unsigned b = 0; b < 256; ++b) {
      std::string two{static_cast<char>(a), static_cast<char>(b)};
      judge(two);
      for (unsigned char c : followers) judge(two + static_cast<char>(c));
    }
  }
  for (unsigned a = 0xE0; a < 0x100; ++a)
    for (unsigned b = 0x80; b < 0xC0; ++b)
      for (unsigned c = 0; c < 256; ++c)
        for (unsigned char d : {0x41, 0x80, 0xBF}) {
          std::string text{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(d)};
          if (is_valid_utf8(text) != well_formed(text) && ++mismatches <= 10)
            ADD_FAILURE() << "bytes " << ::testing::PrintToString(text);
          for (const char* prefix : {"abcdefghijklm", "abcdefghijklmnopqrstuvwxyzabc"}) {
            std::string placed = prefix + text;
            if (is_valid_utf8(placed) != well_formed(placed) && ++mismatches <= 10)
              ADD_FAILURE() << "bytes " << ::testing::PrintToString(placed);
          }
        }
  EXPECT_EQ(mismatches, 0u);
}

// Long texts: a fault deep inside, or cut off at the very end, is still found.
TEST(Utf8, FaultsFarIntoLongTextsAreFound) {
  std::string prose;
  for (int i = 0; i < 300; ++i) prose += i % 7 ? "中文" : "ab ";
  EXPECT_TRUE(is_valid_utf8(prose));
  for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{17}, prose.size() / 2}) {
    std::string bad = prose;
    bad.insert(at, "\xFF");
    EXPECT_FALSE(is_valid_utf8(bad)) << at;
  }
  for (size_t cut = prose.size() - 40; cut < prose.size(); ++cut)
    EXPECT_EQ(is_valid_utf8(prose.substr(0, cut)), well_formed(prose.substr(0, cut))) << cut;
}

}  // namespace
}  // namespace penlark
