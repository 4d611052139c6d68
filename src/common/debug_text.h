// Text quoted the way the serde-style messages show values: in double quotes, with
// quotes, backslashes and the usual control characters escaped, and characters that do
// not print (controls, format, unassigned, private-use, separators other than ' ',
// combining marks) written as \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace penlark {

// Bad UTF-8 is shown with U+FFFD in its place.
std::string debug_quote(std::string_view text);

// Outside text (a device id, a name) made safe for one line of output: every control
// character (below 0x20, and DEL) becomes '?', so it cannot end the line or start a forged one.
std::string printable_text(std::string text);

}  // namespace penlark
