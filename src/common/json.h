// JSON helpers shared by the record writers.
//   nlohmann::json          objects keep keys in ascending byte order (sorted-key records)
//   nlohmann::ordered_json  objects keep keys in declaration order
// Both dump compactly with dump(); non-ASCII stays UTF-8.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace penlark {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// An optional member as its value, or null when absent.
template <class J = json, class T>
J opt(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

// Compact text as the interface receives it; invalid UTF-8 (never expected) is replaced.
template <class J>
std::string to_text(const J& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace penlark
