// The word handling of foreshadowing recovery detection: Unicode white space, alphanumeric
// trimming and lower-casing (all from ICU), and a substring test over one chapter text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlark::repositories::analysis {

// The Unicode lower-case mapping of the whole text.
std::string lower_text(std::string_view utf8);
// Pieces between White_Space characters; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view utf8);
// Drops every leading and trailing character that is neither Alphabetic nor numeric.
std::string_view trim_non_alphanumeric(std::string_view utf8);

// Answers "does this text occur in the chapter?" for many words. The first few questions
// scan the text; past that the text's positions are grouped by their first two code points
// (one for one-character words), so a book with many threads costs one pass over the text
// and a few comparisons per word instead of a scan per word.
class ChapterText {
 public:
  explicit ChapterText(std::string lowered);
  bool contains(std::string_view needle);

 private:
  struct Buckets {
    int bits = 0;
    std::vector<uint32_t> start;  // bucket i holds pos[start[i] .. start[i + 1])
    std::vector<uint32_t> pos;
  };
  Buckets build(int code_points) const;

  std::string text_;
  std::optional<Buckets> by_pair_;
  std::optional<Buckets> by_first_;
  size_t scanned_ = 0;
};

// The words of a thread's title, then of its description, that occur in the chapter, in
// their trimmed form and written case; a word longer than one byte only; repeats counted.
std::vector<std::string> matched_words(std::string_view title,
                                       const std::optional<std::string>& description,
                                       ChapterText& chapter);

// min(matches + 5, 8) + importance / 3, at most 10.
int32_t recovery_confidence(size_t matches, int32_t importance);
// "在章节内容中发现相关关键词：" and the words joined with "、".
std::string recovery_reason(const std::vector<std::string>& words);

}  // namespace penlark::repositories::analysis
