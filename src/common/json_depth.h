// A cheap look at how deeply JSON text nests, taken before the text is parsed: a parsed value
// is copied and written by recursion, so a value nested far enough would exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace penlark {

// The deepest nesting of arrays and objects that messages from the page may use.
inline constexpr std::size_t kMaxJsonNesting = 128;

// Whether no array or object in `text` opens more than `limit` levels deep. Brackets inside
// strings do not count; the text need not be valid JSON (the parser judges that).
bool json_nesting_within(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace penlark
