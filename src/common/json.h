// JSON helpers shared by the record writers.
//   nlohmann::json          objects keep keys in ascending byte order (sorted-key records)
//   nlohmann::ordered_json  objects keep keys in declaration order
// Both dump compactly with dump(); non-ASCII stays UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace penlark {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// An optional member as its value, or null when absent.
template <class J = json, class T>
J opt(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

// Compact text as the library writes it (non-ASCII kept as UTF-8, invalid UTF-8, never
// expected, replaced), written by a walk of our own that copies valid text in runs: the
// library's writer decodes every byte, which dominates the cost of long replies.
std::string compact_text(const json& value);
std::string compact_text(const ordered_json& value);

// A text as a JSON string in the same form, appended to `out`.
void append_string_text(std::string& out, std::string_view s);

template <class J>
std::string to_text(const J& j) {
  return compact_text(j);
}

}  // namespace penlark
