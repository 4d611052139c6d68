// Conversions between stored Unix seconds and the "%Y-%m-%d %H:%M:%S" UTC text of records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace penlark {

// Out-of-calendar values (outside years -262143..262142) give "1970-01-01 00:00:00".
std::string format_unix_timestamp(int64_t seconds);

// Text that does not parse as the exact format gives the current time.
int64_t datetime_text_to_unix(std::string_view text);

int64_t unix_now();

}  // namespace penlark
