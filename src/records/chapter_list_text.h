// The array text of a chapter list written from the rows as they are read.
#pragma once

#include <cstddef>
#include <string>

#include "records/manuscript.h"

namespace penlark {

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
