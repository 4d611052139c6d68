// UTF-8 validation with the failure descriptions the row reader reports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace penlark {

struct Utf8Fault {
  size_t index;   // where the bad sequence starts
  size_t length;  // bytes of the bad sequence; 0 when the text ends inside it
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view s);

// None for valid UTF-8; otherwise "invalid utf-8 sequence of N bytes from index I"
// or "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view s);

inline bool is_valid_utf8(std::string_view s) { return !find_utf8_fault(s).has_value(); }

// Each bad sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace penlark
