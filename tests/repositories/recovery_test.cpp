/*
 * Checks how a chapter's text is matched against the words of story threads and which suggestions
 * come out of it. The word tests run on bare strings: the chapter is lower-cased, wrapped in a
 * ChapterText and searched for the words of a title and description. The score, the reason
 * sentence and the search index each get their own test. The fixture tests then go through
 * detect_recovery on a temporary store, where the chapter and its threads have to be in place
 * before the call.
 */
#include <gtest/gtest.h>

#include <random>

#include "repositories/foreshadowing.h"
#include "repositories/foreshadowing_analysis.h"
#include "repositories/foreshadowing_words.h"
#include "story_store.h"

namespace penlark::repositories::analysis {
namespace {

using testing::StoryStore;

// The chapter is lower-cased before ChapterText sees it, while title and description go in as
// written. Hits come back in that written spelling, so "Dragon," against "the dragon sleeps" gives
// "Dragon".
std::vector<std::string> words_found(const std::string& title,
                                     const std::optional<std::string>& description,
                                     const std::string& chapter) {
  ChapterText text(lower_text(chapter));
  return matched_words(title, description, text);
}

TEST(RecoveryWords, MatchingRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* title;
    std::optional<std::string> description;
    const char* chapter;
    V found;
  };
  // A lone ASCII letter or digit is dropped, yet a lone Chinese character counts as a word. Hits
  // are not deduplicated: title "alpha" with description "beta alpha" gives alpha, beta, alpha,
  // and repeats raise the confidence too.
  const Case cases[] = {
      {"two Chinese words, only the first present", "玉佩 密信", std::nullopt, "他拿起玉佩。",
       V{"玉佩"}},
      {"capital and trailing comma", "Dragon,", std::nullopt, "the dragon sleeps", V{"Dragon"}},
      {"a single ASCII letter is dropped", "a", std::nullopt, "a a a", V{}},
      {"a single digit is dropped", "7", std::nullopt, "7", V{}},
      {"a single Chinese character stays", "剑", std::nullopt, "宝剑出鞘", V{"剑"}},
      {"same word in title and description counts twice", "剑", std::string("剑"), "剑",
       V{"剑", "剑"}},
      {"substring of a longer word", "ring", std::nullopt, "springtime", V{"ring"}},
      {"ideographic space and no-break space split", "龙\u3000凤\u00a0虎", std::nullopt, "凤与虎",
       V{"凤", "虎"}},
      {"punctuation trimmed on both ends, kept inside", "「青云-门」", std::nullopt,
       "青云-门的弟子", V{"青云-门"}},
      {"all-punctuation piece vanishes", "—— ！！", std::nullopt, "——！！", V{}},
      {"non-ASCII lower-casing", "ÉCOLE", std::nullopt, "une école", V{"ÉCOLE"}},
      {"Greek capital", "ΣΟΦΙΑ", std::nullopt, "η σοφια", V{"ΣΟΦΙΑ"}},
      {"roman numeral is numeric", "Ⅻ号", std::nullopt, "ⅻ号房间", V{"Ⅻ号"}},
      {"title words come before description words", "alpha", std::string("beta alpha"),
       "alpha beta", V{"alpha", "beta", "alpha"}},
      {"empty chapter matches nothing", "玉佩", std::nullopt, "", V{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words_found(c.title, c.description, c.chapter), c.found) << c.name;
  }
}

TEST(RecoveryWords, WhiteSpaceAndTrimming) {
  // U+2028, U+205F and U+0085 split just as tab and space do, and neither runs of white space nor
  // white space at the edges yield empty pieces.
  EXPECT_EQ(split_white_space(" a\tb\u2028c\u205f\u0085d  "),
            (std::vector<std::string_view>{"a", "b", "c", "d"}));
  EXPECT_TRUE(split_white_space(" \u3000 ").empty());
  EXPECT_EQ(trim_non_alphanumeric("...x.y..."), "x.y");
  EXPECT_EQ(trim_non_alphanumeric("《三体》"), "三体");
  EXPECT_EQ(trim_non_alphanumeric("!!"), "");
  // Lower-casing can change the byte length: İ takes two bytes in UTF-8 and becomes i plus a
  // combining dot, three bytes, so offsets in lowered text do not carry over to the original.
  EXPECT_EQ(lower_text("ABC Ǆ İ"), "abc ǆ i̇");
}

TEST(RecoveryWords, ConfidenceAndReason) {
  struct Case {
    size_t matches;
    int32_t importance;
    int32_t confidence;
  };
  // Every row fits 5 + min(matches, 3) + importance / 3, capped at 10. Three words at importance 5
  // give 5 + 3 + 1 = 9, and seven words give no more. The division truncates toward zero, so
  // importance -1 costs nothing (6), while -9 takes off three (3).
  const Case cases[] = {{1, 5, 7},   {2, 5, 8}, {3, 5, 9},  {7, 5, 9},  {2, 9, 10},
                        {3, 10, 10}, {1, 2, 6}, {1, -9, 3}, {1, -1, 6}, {4, 100, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(recovery_confidence(c.matches, c.importance), c.confidence)
        << c.matches << " words, importance " << c.importance;
  }
  EXPECT_EQ(recovery_reason({"玉佩", "Dragon"}), "在章节内容中发现相关关键词：玉佩、Dragon");
  EXPECT_EQ(recovery_reason({"剑"}), "在章节内容中发现相关关键词：剑");
}

// The grouped positions must answer exactly as a plain scan does, past the scanning budget too.
TEST(RecoveryWords, IndexAgreesWithPlainSearch) {
  // The fixed seed, used with plain remainders instead of library distributions, replays the same
  // texts and needles on each run, so a reported round can be reproduced.
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet = {"a", "b", "玉", "佩", "é", "\u3000", "ab"};
  auto random_text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20; ++round) {
    std::string text = random_text(1 + rng() % 300);
    // Repetitive text with long shared prefixes, to reach needles longer than the sort key.
    if (round % 5 == 0) text = std::string(500, 'a') + "b" + std::string(300, 'a');
    ChapterText index(text);
    for (int q = 0; q < 400; ++q) {
      std::string needle;
      if (q % 3 == 0 && !text.empty()) {
        size_t start = rng() % text.size();
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t len = 1 + rng() % 150;
        needle = text.substr(start, len);
        // The byte-wise substr may have cut a character in half. The loop removes trailing
        // non-ASCII characters, whole ones included, until the needle ends in an ASCII byte or is
        // empty; empty needles are skipped below.
        while (!needle.empty() && (static_cast<unsigned char>(needle.back()) & 0x80)) {
          // Keep whole code points only.
          size_t cut = needle.size() - 1;
          while (cut > 0 && (static_cast<unsigned char>(needle[cut]) & 0xC0) == 0x80) --cut;
          needle.resize(cut);
        }
      } else {
        needle = random_text(1 + rng() % 4);
      }
      // In the repetitive rounds the text holds 500 a's before its only b, so these needles are
      // all present: q = 245 gives 345 a's and a b.
      if (round % 5 == 0 && q % 7 == 0) needle = std::string(100 + q % 250, 'a') + "b";
      if (needle.empty()) continue;
      EXPECT_EQ(index.contains(needle), text.find(needle) != std::string::npos)
          << "round " << round << " needle " << needle;
    }
  }
}

class RecoveryTest : public StoryStore {
 protected:
  // The assertion sits in a void helper, so a failed insert marks the test as failed but returns
  // only from here; the test body goes on.
  void thread(const std::string& id, const std::string& title,
              std::optional<std::string> description, int32_t importance,
              const std::string& status = "active", int32_t chapter_index = 0) {
    ASSERT_TRUE(create_foreshadowing(path(), Foreshadowing{.id = id,
                                                           .book_id = book_,
                                                           .chapter_id = chapter_,
                                                           .chapter_index = chapter_index,
                                                           .thread_type = "item",
                                                           .title = title,
                                                           .description = description,
                                                           .importance = importance,
                                                           .status = status,
                                                           .created_at = "2024-01-01 00:00:00"}));
  }
  // Declaration order matters: chapter_ is created with book_, and both need the base class's
  // store to exist first.
  int64_t book_ = add_book();
  int64_t chapter_ =
      add_chapter(book_, 10, 1700000000, "少年握紧玉佩，望向青云门。The DRAGON stirred.", 0);
};

TEST_F(RecoveryTest, SuggestsActiveThreadsInListingOrder) {
  // "late" is inserted first and is more important, yet "early" is listed first, having the lower
  // chapter_index. Both score 9 by different routes: three hits at importance 5 (5 + 3 + 1) and
  // one hit at importance 9 (5 + 1 + 3). The other two drop out, one for its status and one
  // because 密信 is not in the chapter.
  thread("late", "青云门", std::nullopt, 9, "active", 5);
  thread("early", "玉佩 密信", std::string("Dragon, 玉佩"), 5, "active", 1);
  thread("triggered", "玉佩", std::nullopt, 10, "triggered", 0);
  thread("miss", "密信", std::nullopt, 10, "active", 0);
  auto r = detect_recovery(path(), chapter_, 0);
  ASSERT_TRUE(r) << r.error().text;
  ordered_json j = *r;
  int64_t early_rowid = scalar("SELECT rowid FROM foreshadowing_threads WHERE id = 'early'");
  int64_t late_rowid = scalar("SELECT rowid FROM foreshadowing_threads WHERE id = 'late'");
  EXPECT_EQ(to_text(j),
            R"([{"foreshadowingId":)" + std::to_string(early_rowid) +
                R"(,"title":"玉佩 密信","confidence":9,)"
                R"("reason":"在章节内容中发现相关关键词：玉佩、Dragon、玉佩","threadId":"early"},)"
                R"({"foreshadowingId":)" +
                std::to_string(late_rowid) +
                R"(,"title":"青云门","confidence":9,"reason":"在章节内容中发现相关关键词：青云门",)"
                R"("threadId":"late"}])");
}

TEST_F(RecoveryTest, ChapterOfAnotherUserOrMissingGivesNothing) {
  thread("t", "玉佩", std::nullopt, 5);
  EXPECT_TRUE(detect_recovery(path(), chapter_, 1)->empty());
  EXPECT_TRUE(detect_recovery(path(), 9999, 0)->empty());
  // The owner does get a suggestion from the same rows, which shows that the empty lists above
  // come from the user and chapter lookup and not from a thread that fails to match.
  EXPECT_EQ(detect_recovery(path(), chapter_, 0)->size(), 1u);
}

TEST_F(RecoveryTest, ListingFailureIsTheError) {
  thread("t", "玉佩", std::nullopt, 5);
  // SQLite lets a column hold text that does not convert to a number, so the update succeeds and
  // the failure appears only when the listing reads the row.
  sql("UPDATE foreshadowing_threads SET importance = 'high'");
  auto r = detect_recovery(path(), chapter_, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Invalid column type Text at index: 8, name: importance");
  EXPECT_FALSE(detect_recovery(unopenable_path(), chapter_, 0));
}

}  // namespace
}  // namespace penlark::repositories::analysis
