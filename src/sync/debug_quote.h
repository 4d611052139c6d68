// A text in double quotes with backslash escapes for quotes, backslashes and control
// characters (other characters, Chinese among them, stay as they are): the quoted form that
// debug texts of the transfer errors and the progress record use.
#pragma once

#include <string>
#include <string_view>

namespace penlark::sync {

std::string debug_quote(std::string_view text);

}  // namespace penlark::sync
