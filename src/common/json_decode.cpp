#include "common/json_decode.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/debug_text.h"
#include "common/strict_json.h"

namespace penlark::json_decode {
namespace {

// A float as the reader words it: shortest round-trip digits, never an exponent, and a
// decimal point always (3 → "3.0", 1e-7 → "0.0000001").
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", d);
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  int exp = 0;
  if (auto e = s.find_first_of("eE"); e != std::string::npos) {
    exp = std::stoi(s.substr(e + 1));
    s.erase(e);
  }
  std::string digits;
  int int_digits = 0;
  if (auto dot = s.find('.'); dot != std::string::npos) {
    int_digits = static_cast<int>(dot);
    digits = s.substr(0, dot) + s.substr(dot + 1);
  } else {
    int_digits = static_cast<int>(s.size());
    digits = s;
  }
  int point = int_digits + exp;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, point) + "." + digits.substr(point);
  }
  // Leading zeros of the integer part ("00.5") only arise from the 0.x form; trim them.
  while (out.size() > 1 && out[0] == '0' && out[1] != '.') out.erase(0, 1);
  return sign + out;
}

std::string quoted(const std::string& text) { return debug_quote(text); }

}  // namespace

std::string describe_found(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case json::value_t::string:
      return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type(const json& found, std::string_view expected) {
  return strict_json::invalid_type_text(describe_found(found), expected);
}

DecodeStatus decode_value(const json& v, std::string& out) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  out = v.get_ref<const std::string&>();
  return {};
}

DecodeStatus decode_value(const json& v, bool& out) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

DecodeStatus decode_value(const json& v, double& out) {
  if (!v.is_number()) return fail(invalid_type(v, "f64"));
  out = v.get<double>();
  return {};
}

DecodeStatus decode_value(const json& v, json& out) {
  out = v;
  return {};
}

namespace detail {

DecodeStatus decode_integer(const json& v, std::int64_t min, std::uint64_t max,
                            std::string_view name, std::int64_t& as_signed,
                            std::uint64_t& as_unsigned) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > max) return fail(strict_json::invalid_value_text(fmt::format("integer `{}`", u), name));
    as_unsigned = u;
    as_signed = static_cast<std::int64_t>(u);
    return {};
  }
  if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    if (s < min || (s >= 0 && static_cast<std::uint64_t>(s) > max))
      return fail(strict_json::invalid_value_text(fmt::format("integer `{}`", s), name));
    as_signed = s;
    as_unsigned = static_cast<std::uint64_t>(s);
    return {};
  }
  return fail(invalid_type(v, name));
}

}  // namespace detail

DecodeStatus read_record(const json& v, std::string_view type_name,
                         std::initializer_list<Field> fields) {
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // json keeps the members in byte order of their keys: the order they are visited in.
    for (const auto& [key, value] : v.items()) {
      std::size_t i = 0;
      for (const Field& f : fields) {
        if (f.key == key) {
          PL_CHECK(f.read(value));
          seen[i] = true;
          break;
        }
        ++i;
      }
    }
    std::size_t i = 0;
    for (const Field& f : fields) {
      if (f.required && !seen[i]) return fail(strict_json::missing_field_text(f.key));
      ++i;
    }
    return {};
  }
  if (v.is_array()) {
    std::size_t i = 0;
    for (const Field& f : fields) {
      if (i >= v.size())
        return fail(strict_json::invalid_length_text(v.size(), type_name, fields.size()));
      PL_CHECK(f.read(v[i]));
      ++i;
    }
    if (v.size() > fields.size())
      return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    return {};
  }
  return fail(invalid_type(v, fmt::format("struct {}", type_name)));
}

}  // namespace penlark::json_decode
