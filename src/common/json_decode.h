// Decoding one JSON value into a C++ value, with the reader's own failure causes
// ("invalid type: null, expected i64", "missing field `id`", ...). Callers pass these causes
// on unchanged (a command's rejection text ends with one), so their wording is a contract.
//
// Kinds: std::string ("a string"), bool ("a boolean"), double ("f64"), the integer types
// ("i64", "i32", "u32", ...), json (any value), std::optional<T> (null → none),
// std::vector<T> ("a sequence"), std::map<std::string, T> ("a map"), and record types.
//
// A record type gets its reader by declaring, in the record's own namespace (found by
// argument-dependent lookup):
//
//   Status<std::string> decode_value(const json& v, SaveCharacterStateRequest& r) {
//     return json_decode::read_record(v, "SaveCharacterStateRequest", {
//         json_decode::field("character_id", r.character_id),
//         json_decode::field("book_id", r.book_id),
//         json_decode::field("physical_state", r.physical_state),  // std::optional: may be absent
//     });
//   }
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace penlark::json_decode {

using DecodeStatus = Status<std::string>;

// The value found, as the causes word it: null, boolean `true`, integer `5`,
// floating point `1.5`, string "a\"b", sequence, map.
std::string describe_found(const json& v);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& found, std::string_view expected);

DecodeStatus decode_value(const json& v, std::string& out);
DecodeStatus decode_value(const json& v, bool& out);
DecodeStatus decode_value(const json& v, double& out);
// Any JSON value, taken as it is.
DecodeStatus decode_value(const json& v, json& out);

namespace detail {
DecodeStatus decode_integer(const json& v, std::int64_t min, std::uint64_t max,
                            std::string_view name, std::int64_t& as_signed,
                            std::uint64_t& as_unsigned);
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
inline constexpr bool is_optional_v = detail::is_optional<T>::value;

// Declared before any definition so that each template finds the others for nested kinds
// (an optional list, a list of optionals, ...).
template <std::integral T>
requires(!std::same_as<T, bool>) DecodeStatus decode_value(const json& v, T& out);
template <class T>
DecodeStatus decode_value(const json& v, std::optional<T>& out);
template <class T>
DecodeStatus decode_value(const json& v, std::vector<T>& out);
template <class T>
DecodeStatus decode_value(const json& v, std::map<std::string, T>& out);

// A JSON integer within T's range; a number with a fraction or exponent is never an integer.
template <std::integral T>
requires(!std::same_as<T, bool>) DecodeStatus decode_value(const json& v, T& out) {
  std::int64_t s = 0;
  std::uint64_t u = 0;
  auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  PL_CHECK(detail::decode_integer(v, min, max, detail::integer_name<T>(), s, u));
  out = std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u);
  return {};
}

// null → none; anything else as T.
template <class T>
DecodeStatus decode_value(const json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  PL_CHECK(decode_value(v, value));
  out = std::move(value);
  return {};
}

// An array, each element as T; the first failing element decides.
template <class T>
DecodeStatus decode_value(const json& v, std::vector<T>& out) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<T> items;
  items.reserve(v.size());
  for (const auto& e : v) {
    T item{};
    PL_CHECK(decode_value(e, item));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

// An object, each member value as T.
template <class T>
DecodeStatus decode_value(const json& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return fail(invalid_type(v, "a map"));
  std::map<std::string, T> items;
  for (const auto& [k, e] : v.items()) {
    T item{};
    PL_CHECK(decode_value(e, item));
    items.emplace(k, std::move(item));
  }
  out = std::move(items);
  return {};
}

// One member of a record: its JSON key, whether it must be given, and how to read it.
struct Field {
  std::string_view key;
  bool required;
  std::function<DecodeStatus(const json&)> read;
};

// A member read into `target`; std::optional members are the ones that may be left out.
template <class T>
Field field(std::string_view key, T& target) {
  return Field{key, !is_optional_v<T>,
               [&target](const json& v) -> DecodeStatus { return decode_value(v, target); }};
}

// Reads a record given as an object (members by key, visited in byte order of the keys,
// unknown keys skipped, then the first missing required member in declared order) or as an
// array of its members in declared order (every member needs an element). Any other value
// is an invalid type expecting "struct <type_name>".
DecodeStatus read_record(const json& v, std::string_view type_name,
                         std::initializer_list<Field> fields);

}  // namespace penlark::json_decode
