// The array text of a chapter list written from the rows as they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/manuscript.h"

namespace penlark {

// A chapter as a walk over the rows sees it: the texts stay in the engine's buffers, valid
// for the visit only; the times are already text.
struct ChapterView {
  int64_t id = 0;
  int64_t book_id = 0;
  int64_t user_id = 0;
  std::string_view title;
  int64_t word_count = 0;
  std::string_view content;
  std::optional<std::string_view> summary;
  bool is_read = false;
  std::string created_at;
  std::optional<std::string> updated_at;
  int64_t chapter_index = 0;
  std::optional<std::string_view> story_time;
  std::optional<std::string_view> season;
};

// The same array text written from two walks over the same chapters, for lists read row by
// row: count() each chapter, then add() each again in the same order, then take the text.
// The text is written once into a buffer of its final size (with room for the page bridge's
// envelope), so a whole book is never copied.
class ChapterListText {
 public:
  void count(const ChapterView& c);
  void add(const ChapterView& c);
  std::string take() &&;

 private:
  size_t size_ = 2;  // the brackets
  size_t added_ = 0;
  std::string out_;
};

}  // namespace penlark
