// A strict, position-reporting JSON reader for records read straight from text.
//
// It reads a record member by member from the text (no document tree), so it can refuse
// a key that occurs twice and report where reading stopped. Its failure descriptions and
// positions follow the conventions the phone and older files rely on:
//   "invalid type: {found}, expected {what}", "invalid value: ...", "invalid length ...",
//   "missing field `k`", "duplicate field `k`", "trailing characters", "expected value", ...
// each followed by " at line L column C": lines count from 1, the column counts the bytes
// of the line up to and including the last byte the reader looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace penlark::strict_json {

struct Error {
  std::string message;
  size_t line = 0;  // 0: not placed yet
  size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone when unplaced.
  std::string text() const;
};

template <class T>
using Result = Expected<T, Error>;
using Done = Status<Error>;

// One member of a record: its key, how to read its value, and whether it may be missing.
struct Member {
  std::string_view key;
  std::function<Done(class Reader&)> read;
  bool optional = false;       // a missing key leaves the member absent
  bool may_end_array = false;  // in the array form, the array may end before it
};

class Reader;

// A member whose value is read by `read`.
template <class F>
Member member(std::string_view key, F read, bool optional = false, bool may_end_array = false) {
  return Member{key, std::function<Done(Reader&)>(std::move(read)), optional, may_end_array};
}

// Reads a member's value straight into `target`, by the target's type.
std::function<Done(Reader&)> into(int64_t& target);
std::function<Done(Reader&)> into(int32_t& target);
std::function<Done(Reader&)> into(std::string& target);
std::function<Done(Reader&)> into(std::optional<std::string>& target);  // null: none

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // Reads a record of the given members, as an object or as an array in member order.
  // `name` is the type name in the expectation texts ("struct {name}").
  Done read_struct(std::string_view name, std::span<const Member> members);

  // Member values. White space before the value is skipped.
  Result<int64_t> read_i64();
  Result<int32_t> read_i32();
  Result<std::string> read_string();
  // null gives none; anything else is read by `some`.
  Done read_optional(const std::function<Done(Reader&)>& some, bool& present);
  Result<std::optional<std::string>> read_optional_string();

  // After the top-level value only white space may follow.
  Done end();

  // Low-level steps, exposed for readers of other shapes.
  std::optional<uint8_t> peek() const;
  void eat_char() { ++i_; }
  std::optional<uint8_t> parse_whitespace();
  Error error(std::string message) const;       // placed at the last byte consumed
  Error peek_error(std::string message) const;  // placed at the byte looked at
  Error fix_position(Error e) const;
  // The type mismatch for the value that starts here, read far enough to describe it.
  Error peek_invalid_type(std::string_view expected);
  Done ignore_value();

 private:
  struct Number {
    enum Kind { kU64, kI64, kF64 } kind;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
  };

  Result<Number> parse_integer(bool positive);
  Result<Number> parse_number(bool positive, uint64_t significand);
  Result<double> parse_long_integer(bool positive, uint64_t significand);
  Result<double> parse_decimal(bool positive, uint64_t significand, int32_t exponent);
  Result<double> parse_exponent(bool positive, uint64_t significand, int32_t exponent);
  Result<double> f64_from_parts(bool positive, uint64_t significand, int32_t exponent);
  Result<Number> parse_signed_number();  // at '-' or a digit
  Result<std::string> parse_str();       // after the opening quote
  Done parse_escape(std::string& out);
  Result<uint16_t> decode_hex_escape();
  Done ignore_str();
  Done ignore_escape();
  Done ignore_integer();
  Done ignore_decimal();
  Done ignore_exponent();
  Done parse_ident(std::string_view rest);
  Done parse_object_colon();
  Done end_map();
  Done end_seq();
  template <class T>
  Result<T> read_integer(int64_t min, int64_t max, std::string_view expected);
  Done read_map_members(std::span<const Member> members, std::span<bool> seen);
  Done read_seq_members(std::string_view name, std::span<const Member> members);

  std::string_view s_;
  size_t i_ = 0;
  int remaining_depth_ = 128;
};

// The causes' wording, shared by this reader and the command argument decoder (which reads
// already parsed values), so both word a failure the same way.
std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
// "invalid length {count}, expected struct {name} with {members} element(s)"
std::string invalid_length_text(size_t count, std::string_view name, size_t members);

// Descriptions of values found, as in the type-mismatch texts.
std::string describe_float(double v);             // "floating point `1.0`"
std::string describe_string(std::string_view s);  // "string \"abc\""

}  // namespace penlark::strict_json
