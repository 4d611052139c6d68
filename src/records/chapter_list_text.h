// The array text of a whole book written from its rows as they are read (walked twice over
// one snapshot: records/record_text.h's ListText). The first walk's row reader checked the
// texts, so they are not checked again.
#pragma once

#include "records/manuscript.h"
#include "records/record_text.h"

namespace penlark {

class ChapterListText : public record_text::ListText<ChapterView> {
 public:
  ChapterListText() : ListText(/*texts_valid=*/true) {}
};

}  // namespace penlark
