// The story-bible commands through the real handler on a prepared store: a book with two
// chapters, literal JSON in and out, raw SQL for the rows and times the commands would not
// make themselves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "commands/manuscript_fixture.h"

namespace penlark::testing {

// 2024-05-01 10:00:00 UTC, the time the tests pin their rows to.
inline constexpr int64_t kMay1 = 1714557600;

// One call and what it must answer: a reply text, or (fails) an error text.
struct Case {
  const char* name;
  std::string command;
  std::string args;
  std::string expected;
  bool fails = false;
};

class StoryCommandTest : public ManuscriptTest {
 protected:
  // Runs the cases in order (later ones may rely on what earlier ones wrote).
  void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.fails ? err(c.command, c.args) : ok(c.command, c.args), c.expected);
    }
  }

  void SetUp() override {
    book_ = insert_book("山河");
    chapter1_ = insert_chapter(book_, "第一章", 1);
    chapter2_ = insert_chapter(book_, "第二章", 2);
    // The literal JSON of the tests names these ids.
    ASSERT_EQ(book_, 1);
    ASSERT_EQ(chapter1_, 1);
    ASSERT_EQ(chapter2_, 2);
  }

  // `text` with each generated value put back as its stand-in ("<id>", "<now>", ...).
  static std::string with_stand_ins(std::string text,
                                    const std::vector<std::pair<std::string, std::string>>& subs) {
    for (const auto& [from, to] : subs) {
      if (from.empty()) continue;
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }
  // The JSON string text of a reply that is one string (a new id).
  std::string ok_string(std::string_view command, std::string_view args) {
    auto text = ok(command, args);
    auto v = json::parse(text, nullptr, false);
    EXPECT_TRUE(v.is_string()) << command << " answered " << text;
    return v.is_string() ? v.get<std::string>() : std::string();
  }
  static bool is_uuid_v4(const std::string& s) {
    if (s.size() != 36 || s[14] != '4') return false;
    for (size_t i = 0; i < s.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      char c = s[i];
      if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
  }

  int64_t book_ = 0;
  int64_t chapter1_ = 0;
  int64_t chapter2_ = 0;
};

}  // namespace penlark::testing
