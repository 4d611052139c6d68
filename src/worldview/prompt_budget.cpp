/*
 * Cuts text by bytes without splitting a UTF-8 character, and estimates tokens from byte length.
 */
#include "worldview/prompt_budget.h"

#include <limits>

namespace penlark::worldview {

namespace {
// UTF-8 continuation bytes have the bits 10xxxxxx.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string truncate_for_prompt(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return std::string(text);
  // Five 3-byte characters with budget 10: the cut starts at 7, steps back to 6, and 9 bytes
  // result. A budget below 3 leaves only the dots.
  std::size_t cut = budget >= 3 ? budget - 3 : 0;
  // text.size() > budget >= cut, so text[cut] exists.
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

int32_t estimate_tokens(std::string_view text) {
  auto half = text.size() / 2;
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(half > kMax ? kMax : half);
}

}  // namespace penlark::worldview
