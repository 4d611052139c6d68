// The page bridge wraps an answer as head + answer + tail (assets/bridge_protocol.h). An
// answer written with kRoom bytes to spare is wrapped in its own buffer, so a long one (a
// whole book) is never copied to be wrapped: the writers of long answers reserve it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace penlark::bridge_envelope {

inline constexpr std::string_view kOkHead = R"({"ok":true,"value":)";
inline constexpr std::string_view kErrorHead = R"({"ok":false,"error":)";
inline constexpr std::string_view kTail = "}";
inline constexpr std::size_t kRoom = std::max(kOkHead.size(), kErrorHead.size()) + kTail.size();

}  // namespace penlark::bridge_envelope
