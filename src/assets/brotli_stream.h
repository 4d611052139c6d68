// Decoding one Brotli stream (RFC 7932) in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace penlark::assets {

// The decoded bytes, or none when the stream is corrupt or ends early.
std::optional<std::string> brotli_decode(std::string_view stream);

}  // namespace penlark::assets
