// White space as Unicode defines it (the White_Space property, from ICU): the ideographic
// space, NEL, vertical tab and the other separators count, not only ASCII blanks.
#pragma once

#include <string_view>

namespace penlark {

// The text without its leading and trailing White_Space characters. Bytes that are not
// valid UTF-8 are never white space.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace penlark
