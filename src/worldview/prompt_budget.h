// The one cutting rule of worldview inference, and its token estimate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace penlark::worldview {

// A text of at most `budget` bytes whole; a longer one as its longest prefix that ends on a
// UTF-8 character boundary at or before byte budget - 3, followed by "..." (so never more
// than `budget` bytes once the budget is 3 or more, and never a split character).
std::string truncate_for_prompt(std::string_view text, std::size_t budget);

// Byte length / 2, rounded down, as a 32-bit number (saturated).
int32_t estimate_tokens(std::string_view text);

}  // namespace penlark::worldview
