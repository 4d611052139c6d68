// %XX escapes of URL paths turned back into bytes; a '%' not followed by two hex digits stays.
#pragma once

#include <string>
#include <string_view>

namespace penlark {

std::string percent_decode_bytes(std::string_view text);

}  // namespace penlark
