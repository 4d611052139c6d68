#include "common/strict_json.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "common/debug_text.h"

namespace penlark::strict_json {
namespace {

// Shared by the reading and the skipping paths, so a syntax error is worded alike whether or not
// the value is kept.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

Error unplaced(std::string message) { return Error{std::move(message), 0, 0}; }

Error invalid_type(std::string_view found, std::string_view expected) {
  return unplaced(invalid_type_text(found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return unplaced(invalid_value_text(found, expected));
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The bytes that interrupt a plain run inside a string: the closing quote, a backslash and raw
// control characters. The parameter is unsigned so that bytes from 0x80 up do not compare as
// negative and stop the run.
bool needs_escape(uint8_t c) { return c < 0x20 || c == '"' || c == '\\'; }

// Would a * 10 + b exceed c?
template <class T>
bool overflows(T a, T b, T c) {
  // Compares against c / 10 and c % 10 because a * 10 + b could itself wrap. With c = 2147483647
  // and a = 214748364, b = 7 still fits and b = 8 does not.
  return a >= c / 10 && (a > c / 10 || b > c % 10);
}

// Powers of ten as the literals 1e0 .. 1e308 read (correctly rounded).
const std::array<double, 309>& pow10_table() {
  // Built once, on first use. Parsing each power separately keeps rounding errors from piling up
  // as repeated multiplication would; 1e308 is the last power of ten a double can hold.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (int i = 0; i < 309; ++i) t[i] = std::strtod(fmt::format("1e{}", i).c_str(), nullptr);
    return t;
  }();
  return table;
}

std::optional<uint8_t> hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The lead byte carries the top bits and the length mark, each following byte six more bits:
// U+20AC becomes E2 82 AC. Surrogates are not rejected here, so parse_escape has to combine or
// refuse them first.
void push_utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point of valid UTF-8 at s[i], advancing i.

}  // namespace

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string missing_field_text(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field_text(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string invalid_length_text(size_t count, std::string_view name, size_t members) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", count, name,
                     members, members == 1 ? "" : "s");
}

std::string Error::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// Takes the shortest digits that read back as the same double and lays them out by decimal
// exponent: 1234.5 and 0.00001 stay plain, 1e16 and 1e-6 use an exponent. The value must be
// finite, since the layout depends on the 'e' in the scientific form; f64_from_parts refuses
// results that overflow to infinity.
std::string describe_float(double v) {
  // signbit also sees the sign of negative zero, which v < 0 would miss, so -0 is described as
  // "-0.0".
  const bool negative = std::signbit(v);
  std::string out = negative ? "-" : "";
  if (v == 0) return out + "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);  // shortest digits, as d.ddde±x
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // to_chars writes a plus sign before a non-negative exponent, and from_chars does not accept
  // one.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  const int k = kk - length;
  // The digits end at or before the decimal point, so zeros fill the gap: 1e15 has one digit and
  // kk = 16, giving a 1, fifteen zeros and ".0".
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(kk - length, '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234.5 has digits 12345 and kk = 4, so the split comes
    // after the fourth.
    out += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    // The value is below 1, and -kk zeros follow the point: 0.00001 has kk = -4, giving "0.", four
    // zeros and the digit.
    out += "0." + std::string(-kk, '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string describe_string(std::string_view s) { return "string " + debug_quote(s); }

// ---- positions ---------------------------------------------------------------------------

namespace {
Error placed(std::string_view s, size_t index, std::string message) {
  std::string_view before = s.substr(0, index);
  size_t nl = before.rfind('\n');
  size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  size_t line = 1;
  for (size_t k = 0; k < start_of_line; ++k) line += before[k] == '\n';
  return Error{std::move(message), line, index - start_of_line};
}
}  // namespace

Error Reader::error(std::string message) const { return placed(s_, i_, std::move(message)); }

Error Reader::peek_error(std::string message) const {
  // Counts the byte under the index although it has not been consumed. At the end of the text
  // there is no such byte, hence the limit.
  return placed(s_, std::min(s_.size(), i_ + 1), std::move(message));
}

Error Reader::fix_position(Error e) const {
  // A placed error passes through unchanged, so an inner failure keeps its own position however
  // many callers apply this.
  if (e.line != 0) return e;
  return error(std::move(e.message));
}

std::optional<uint8_t> Reader::peek() const {
  if (i_ < s_.size()) return static_cast<uint8_t>(s_[i_]);
  return std::nullopt;
}

// Returns the next significant byte without consuming it, or nothing at the end of the text. Just
// the four JSON white space bytes are skipped; a form feed, for example, counts as content.
std::optional<uint8_t> Reader::parse_whitespace() {
  while (auto c = peek()) {
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
    eat_char();
  }
  return std::nullopt;
}

Done Reader::end() {
  if (parse_whitespace()) return fail(peek_error(kTrailingCharacters));
  return {};
}

// ---- records -----------------------------------------------------------------------------

Done Reader::read_struct(std::string_view name, std::span<const Member> members) {
  auto first = parse_whitespace();
  if (!first) return fail(peek_error(kEofValue));
  Done ret;
  if (*first == '[' || *first == '{') {
    // The count starts at 128 and fails on reaching 0, so 127 records may be open at once. This
    // bounds the recursion through member callbacks; ignore_value does not recurse and does not
    // use the count.
    if (--remaining_depth_ == 0) return fail(peek_error("recursion limit exceeded"));
    eat_char();
    Done end_result;
    if (*first == '[') {
      ret = read_seq_members(name, members);
      ++remaining_depth_;
      end_result = end_seq();
    } else {
      // A plain array because std::vector<bool> packs its bits and cannot be viewed as a span of
      // bool. The trailing parentheses start the flags at false.
      std::unique_ptr<bool[]> seen(new bool[members.size()]());
      ret = read_map_members(members, std::span<bool>(seen.get(), members.size()));
      ++remaining_depth_;
      end_result = end_map();
    }
    // The closing bracket is looked for even after a failure, which moves the position
    // that an unplaced failure (missing or duplicate member) reports.
    if (ret && !end_result) ret = std::move(end_result);
  } else {
    ret = fail(peek_invalid_type(fmt::format("struct {}", name)));
  }
  // With member b missing from {"a":1}, the member loop stops before the brace at index 6, end_map
  // consumes it, and the error is placed at column 7.
  if (!ret) return fail(fix_position(std::move(ret).error()));
  return {};
}

// Reads members in whatever order the text has them and stops before the closing brace, which
// end_map consumes. Keys are matched after their escapes are decoded. Repeats are refused for
// declared members; an undeclared key may occur several times, since its value is just skipped.
Done Reader::read_map_members(std::span<const Member> members, std::span<bool> seen) {
  bool first = true;
  for (;;) {
    auto c = parse_whitespace();
    if (c == '}') break;
    // A comma before the first key does not match here; it falls to the next branch and is then
    // refused as a key that is not a string.
    if (c == ',' && !first) {
      eat_char();
      c = parse_whitespace();
    } else if (c) {
      if (!first) return fail(peek_error("expected `,` or `}`"));
      first = false;
    } else {
      return fail(peek_error(kEofObject));
    }
    if (!c) return fail(peek_error(kEofValue));
    // A brace can be seen here just after a comma, because one directly after a value or the
    // opening brace has already ended the loop.
    if (*c == '}') return fail(peek_error(kTrailingComma));
    if (*c != '"') return fail(peek_error(kKeyMustBeString));
    eat_char();
    std::string key = PL_TRY(parse_str());
    size_t idx = 0;
    while (idx < members.size() && members[idx].key != key) ++idx;
    if (idx < members.size()) {
      // Checked before the colon and value are read, so the target keeps its first value and the
      // reader stops right behind the repeated key.
      if (seen[idx]) return fail(unplaced(duplicate_field_text(key)));
      PL_CHECK(parse_object_colon());
      PL_CHECK(members[idx].read(*this));
      seen[idx] = true;
    } else {
      PL_CHECK(parse_object_colon());
      PL_CHECK(ignore_value());
    }
  }
  // Runs once the object has ended, so a syntax error or a duplicate is reported ahead of a
  // missing member. With several missing, the first in declaration order is named.
  for (size_t idx = 0; idx < members.size(); ++idx) {
    if (!seen[idx] && !members[idx].optional) {
      return fail(unplaced(missing_field_text(members[idx].key)));
    }
  }
  return {};
}

// Takes elements by position, one per member. It leaves the closing bracket, and any surplus
// elements, for end_seq to deal with. The optional flag plays no part in this form; may_end_array
// decides whether the array may be short.
Done Reader::read_seq_members(std::string_view name, std::span<const Member> members) {
  bool first = true;
  for (size_t idx = 0; idx < members.size(); ++idx) {
    auto c = parse_whitespace();
    bool ended = false;
    if (c == ']') {
      ended = true;
    } else {
      if (c == ',' && !first) {
        eat_char();
        c = parse_whitespace();
      } else if (c) {
        if (!first) return fail(peek_error("expected `,` or `]`"));
        first = false;
      } else {
        return fail(peek_error(kEofList));
      }
      if (c == ']') return fail(peek_error(kTrailingComma));
      if (!c) return fail(peek_error(kEofValue));
    }
    if (ended) {
      // The bracket is not consumed, so the following members see it again, and each of them must
      // allow the early end too. For three members and the array [1], a second member that does
      // not allow it yields "invalid length 1" with 3 elements expected.
      if (members[idx].may_end_array) continue;
      return fail(unplaced(invalid_length_text(idx, name, members.size())));
    }
    PL_CHECK(members[idx].read(*this));
  }
  return {};
}

Done Reader::parse_object_colon() {
  auto c = parse_whitespace();
  if (c == ':') {
    eat_char();
    return {};
  }
  if (c) return fail(peek_error(kExpectedColon));
  return fail(peek_error(kEofObject));
}

// After a successful read_map_members the brace is the next byte. After a failed one this may
// still skip white space or consume a brace, which moves the place of an unplaced error.
Done Reader::end_map() {
  auto c = parse_whitespace();
  if (c == '}') {
    eat_char();
    return {};
  }
  if (c == ',') return fail(peek_error(kTrailingComma));
  if (c) return fail(peek_error(kTrailingCharacters));
  return fail(peek_error(kEofObject));
}

Done Reader::end_seq() {
  auto c = parse_whitespace();
  if (c == ']') {
    eat_char();
    return {};
  }
  // Reached when the array holds more than the members took. For a record of one integer member,
  // [1,] is a trailing comma, while [1,2] is reported as trailing characters at column 4, the
  // surplus element.
  if (c == ',') {
    eat_char();
    if (parse_whitespace() == ']') return fail(peek_error(kTrailingComma));
    return fail(peek_error(kTrailingCharacters));
  }
  if (c) return fail(peek_error(kTrailingCharacters));
  return fail(peek_error(kEofList));
}

// ---- member values -----------------------------------------------------------------------

template <class T>
Result<T> Reader::read_integer(int64_t min, int64_t max, std::string_view expected) {
  auto c = parse_whitespace();
  if (!c) return fail(peek_error(kEofValue));
  Result<T> value = T{};
  if (*c == '-' || is_digit(*c)) {
    auto n = parse_signed_number();
    if (!n) return fail(fix_position(std::move(n).error()));
    switch (n->kind) {
      case Number::kU64:
        // No lower bound is needed because this kind holds no negative values. As an i32,
        // 3000000000 exceeds 2147483647 and becomes an invalid value, not a type mismatch.
        if (n->u <= static_cast<uint64_t>(max)) {
          value = static_cast<T>(n->u);
        } else {
          value = fail(invalid_value(fmt::format("integer `{}`", n->u), expected));
        }
        break;
      case Number::kI64:
        if (n->i >= min && n->i <= max) {
          value = static_cast<T>(n->i);
        } else {
          value = fail(invalid_value(fmt::format("integer `{}`", n->i), expected));
        }
        break;
      // Besides 1.0 and 1e3, this refuses -0 and integers that fit neither 64-bit type, since
      // parse_integer and parse_number turn those into floats.
      case Number::kF64:
        value =
            fail(invalid_type(fmt::format("floating point `{}`", describe_float(n->f)), expected));
        break;
    }
  } else {
    value = fail(peek_invalid_type(expected));
  }
  if (!value) return fail(fix_position(std::move(value).error()));
  return value;
}

Result<int64_t> Reader::read_i64() {
  return read_integer<int64_t>(std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max(), "i64");
}

Result<int32_t> Reader::read_i32() {
  return read_integer<int32_t>(std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max(), "i32");
}

Result<std::string> Reader::read_string() {
  auto c = parse_whitespace();
  if (!c) return fail(peek_error(kEofValue));
  if (*c == '"') {
    eat_char();
    return parse_str();  // its failures are placed
  }
  return fail(peek_invalid_type("a string"));
}

Done Reader::read_optional(const std::function<Done(Reader&)>& some, bool& present) {
  // A leading 'n' commits to null, as no other JSON value starts with it. At the end of the text
  // the comparison fails, and `some` reports the missing value.
  if (parse_whitespace() == 'n') {
    eat_char();
    PL_CHECK(parse_ident("ull"));
    present = false;
    return {};
  }
  present = true;
  return some(*this);
}

Result<std::optional<std::string>> Reader::read_optional_string() {
  std::string value;
  bool present = false;
  PL_CHECK(read_optional(
      [&](Reader& r) -> Done {
        value = PL_TRY(r.read_string());
        return {};
      },
      present));
  if (!present) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(value));
}

// Scalars are consumed, so the mismatch is placed at their end, and a malformed one yields its own
// syntax error instead. Arrays and objects are not entered: the error is placed before the
// bracket, so true read as an integer gives column 4 but [1] at the start of the text gives column
// 0.
Error Reader::peek_invalid_type(std::string_view expected) {
  auto c = peek().value_or(0);
  Error err;
  if (c == 'n' || c == 't' || c == 'f') {
    eat_char();
    std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
    if (auto r = parse_ident(rest); !r) return r.error();
    err = invalid_type(c == 'n'   ? "null"
                       : c == 't' ? "boolean `true`"
                                  : "boolean `false`",
                       expected);
  } else if (c == '-' || is_digit(c)) {
    auto n = parse_signed_number();
    if (!n) return n.error();
    std::string found = n->kind == Number::kU64 ? fmt::format("integer `{}`", n->u)
                        : n->kind == Number::kI64
                            ? fmt::format("integer `{}`", n->i)
                            : fmt::format("floating point `{}`", describe_float(n->f));
    err = invalid_type(found, expected);
  } else if (c == '"') {
    eat_char();
    auto s = parse_str();
    if (!s) return s.error();
    err = invalid_type(describe_string(*s), expected);
  } else if (c == '[') {
    err = invalid_type("sequence", expected);
  } else if (c == '{') {
    err = invalid_type("map", expected);
  } else {
    return peek_error(kExpectedValue);
  }
  return fix_position(std::move(err));
}

// The caller has consumed the first letter. A wrong byte is consumed before the error is built so
// that the column points at it: "nul!" fails at column 4. What follows the word is left to the
// next step, so "nullx" passes here.
Done Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = peek();
    if (!c) return fail(error(kEofValue));
    eat_char();
    if (*c != static_cast<uint8_t>(expected)) return fail(error("expected ident"));
  }
  return {};
}

// ---- numbers -----------------------------------------------------------------------------

Result<Reader::Number> Reader::parse_signed_number() {
  if (peek() == '-') {
    eat_char();
    return parse_integer(false);
  }
  return parse_integer(true);
}

Result<Reader::Number> Reader::parse_integer(bool positive) {
  auto next = peek();
  if (!next) return fail(error(kEofValue));
  eat_char();
  if (*next == '0') {
    // JSON allows no leading zeros, so 0 may be followed by a point or an exponent but not by
    // another digit.
    if (auto c = peek(); c && is_digit(*c)) return fail(peek_error(kInvalidNumber));
    return parse_number(positive, 0);
  }
  if (!is_digit(*next)) return fail(error(kInvalidNumber));
  uint64_t significand = *next - '0';
  for (;;) {
    auto c = peek();
    if (!c || !is_digit(*c)) return parse_number(positive, significand);
    uint64_t digit = *c - '0';
    // The digit that does not fit stays unconsumed for parse_long_integer to count.
    // 18446744073709551616 keeps 1844674407370955161 as its significand and takes an exponent of
    // 1.
    if (overflows<uint64_t>(significand, digit, std::numeric_limits<uint64_t>::max())) {
      double f = PL_TRY(parse_long_integer(positive, significand));
      return Number{Number::kF64, 0, 0, f};
    }
    eat_char();
    significand = significand * 10 + digit;
  }
}

Result<Reader::Number> Reader::parse_number(bool positive, uint64_t significand) {
  auto c = peek();
  if (c == '.') return Number{Number::kF64, 0, 0, PL_TRY(parse_decimal(positive, significand, 0))};
  if (c == 'e' || c == 'E') {
    return Number{Number::kF64, 0, 0, PL_TRY(parse_exponent(positive, significand, 0))};
  }
  if (positive) return Number{Number::kU64, significand, 0, 0};
  // Wrapping negation: an integer below the signed range, and -0, become floats.
  auto neg = static_cast<int64_t>(~significand + 1);
  // Magnitudes from 1 to 9223372036854775808 come out negative and stay integers.
  // 9223372036854775809 wraps to 9223372036854775807 and 0 stays 0, so both are taken as floats
  // here.
  if (neg >= 0) return Number{Number::kF64, 0, 0, -static_cast<double>(significand)};
  return Number{Number::kI64, 0, neg, 0};
}

Result<double> Reader::parse_long_integer(bool positive, uint64_t significand) {
  int32_t exponent = 0;
  for (;;) {
    auto c = peek();
    if (c && is_digit(*c)) {
      eat_char();
      ++exponent;  // digits beyond the 64-bit significand only scale it
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent);
    } else {
      return f64_from_parts(positive, significand, exponent);
    }
  }
}

// Fraction digits extend the significand while after_point counts them downwards: 12.34 becomes
// significand 1234 with exponent -2. The incoming exponent covers integer digits that were dropped
// earlier.
Result<double> Reader::parse_decimal(bool positive, uint64_t significand, int32_t exponent) {
  eat_char();  // '.'
  int32_t after_point = 0;
  for (auto c = peek(); c && is_digit(*c); c = peek()) {
    uint64_t digit = *c - '0';
    if (overflows<uint64_t>(significand, digit, std::numeric_limits<uint64_t>::max())) {
      // Further digits cannot change the significand; skip them.
      while (auto d = peek()) {
        if (!is_digit(*d)) break;
        eat_char();
      }
      auto e = peek();
      if (e == 'e' || e == 'E')
        return parse_exponent(positive, significand, exponent + after_point);
      return f64_from_parts(positive, significand, exponent + after_point);
    }
    eat_char();
    significand = significand * 10 + digit;
    --after_point;
  }
  // The overflow branch has already returned, so zero means that no digit followed the point,
  // which JSON requires.
  if (after_point == 0) {
    if (peek()) return fail(peek_error(kInvalidNumber));
    return fail(peek_error(kEofValue));
  }
  auto e = peek();
  if (e == 'e' || e == 'E') return parse_exponent(positive, significand, exponent + after_point);
  return f64_from_parts(positive, significand, exponent + after_point);
}

Result<double> Reader::parse_exponent(bool positive, uint64_t significand, int32_t starting) {
  eat_char();  // 'e'
  bool positive_exp = true;
  if (auto c = peek(); c == '+') {
    eat_char();
  } else if (c == '-') {
    eat_char();
    positive_exp = false;
  }
  auto next = peek();
  if (!next) return fail(error(kEofValue));
  eat_char();
  if (!is_digit(*next)) return fail(error(kInvalidNumber));
  int32_t exp = *next - '0';
  for (auto c = peek(); c && is_digit(*c); c = peek()) {
    eat_char();
    int32_t digit = *c - '0';
    if (overflows<int32_t>(exp, digit, std::numeric_limits<int32_t>::max())) {
      // An exponent this large overflows a nonzero value. With a zero significand or a negative
      // exponent the result is zero, so the remaining digits are consumed and the sign is kept.
      if (significand != 0 && positive_exp) return fail(error("number out of range"));
      while (auto d = peek()) {
        if (!is_digit(*d)) break;
        eat_char();
      }
      return positive ? 0.0 : -0.0;
    }
    exp = exp * 10 + digit;
  }
  // Added in 64 bits because the sum can leave the 32-bit range. Clamping does not change the
  // outcome: at either limit the value is zero or out of range.
  int64_t total = positive_exp ? int64_t{starting} + exp : int64_t{starting} - exp;
  total = std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
  return f64_from_parts(positive, significand, static_cast<int32_t>(total));
}

Result<double> Reader::f64_from_parts(bool positive, uint64_t significand, int32_t exponent) {
  const auto& pow10 = pow10_table();
  double f = static_cast<double>(significand);
  for (;;) {
    // Widened before negating, since the lowest int32 has no positive counterpart in 32 bits.
    uint64_t magnitude = exponent < 0 ? -static_cast<int64_t>(exponent) : exponent;
    if (magnitude < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[magnitude];
        if (std::isinf(f)) return fail(error("number out of range"));
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    // Zero stays zero at any exponent, so 0e999 is accepted and a long negative exponent stops
    // looping once the value has run down to zero.
    if (f == 0.0) break;
    if (exponent >= 0) return fail(error("number out of range"));
    // Very small values are reached in steps the table can hold: 5e-320 is first divided by 1e308,
    // leaving exponent -12, and then by 1e12.
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

// ---- strings -----------------------------------------------------------------------------

Result<std::string> Reader::parse_str() {
  std::string out;
  size_t start = i_;
  for (;;) {
    while (i_ < s_.size() && !needs_escape(static_cast<uint8_t>(s_[i_]))) ++i_;
    if (i_ == s_.size()) return fail(error(kEofString));
    char c = s_[i_];
    if (c == '"') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      return out;
    }
    if (c == '\\') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      PL_CHECK(parse_escape(out));
      start = i_;
      continue;
    }
    // Consumed first so that the column includes the control character.
    ++i_;
    return fail(error(kControlCharacter));
  }
}

// Entered with the backslash consumed; appends the decoded character to out.
Done Reader::parse_escape(std::string& out) {
  if (i_ == s_.size()) return fail(error(kEofString));
  char ch = s_[i_++];
  switch (ch) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return fail(error(kInvalidEscape));
  }
  uint16_t n1 = PL_TRY(decode_hex_escape());
  // A trailing surrogate cannot come first. Refusing it here, and unpaired leading ones below,
  // keeps surrogates out of push_utf8.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(n1, out);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    if (i_ == s_.size()) return fail(error(kEofString));
    if (s_[i_] != expected) return fail(error("unexpected end of hex escape"));
    ++i_;
  }
  uint16_t n2 = PL_TRY(decode_hex_escape());
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
  // Each half supplies ten bits: D83D and DE00 give 0x3D and 0x200, which join to 0xF600, and
  // adding 0x10000 makes U+1F600.
  push_utf8(((static_cast<uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000, out);
  return {};
}

Result<uint16_t> Reader::decode_hex_escape() {
  if (i_ + 4 > s_.size()) {
    // Moves to the end so the error is placed there. With fewer than four bytes left this is
    // reported as an unfinished string, even if one of them is the closing quote.
    i_ = s_.size();
    return fail(error(kEofString));
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    auto v = hex_value(static_cast<uint8_t>(s_[i_]));
    ++i_;
    if (!v) return fail(error(kInvalidEscape));
    n = static_cast<uint16_t>((n << 4) + *v);
  }
  return n;
}

// ---- skipping values ---------------------------------------------------------------------

Done Reader::ignore_str() {
  for (;;) {
    while (i_ < s_.size() && !needs_escape(static_cast<uint8_t>(s_[i_]))) ++i_;
    if (i_ == s_.size()) return fail(error(kEofString));
    char c = s_[i_];
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      PL_CHECK(ignore_escape());
      continue;
    }
    return fail(error(kControlCharacter));
  }
}

Done Reader::ignore_escape() {
  if (i_ == s_.size()) return fail(error(kEofString));
  char ch = s_[i_++];
  switch (ch) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return {};
    case 'u':
      PL_TRY(decode_hex_escape());
      return {};
    default:
      return fail(error(kInvalidEscape));
  }
}

// Entered at the first digit, with any minus sign already consumed. It checks the same grammar as
// parse_integer but computes no value.
Done Reader::ignore_integer() {
  auto c = peek().value_or(0);
  if (c != 0) eat_char();
  if (c == '0') {
    if (auto d = peek(); d && is_digit(*d)) return fail(peek_error(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (auto d = peek()) {
      if (!is_digit(*d)) break;
      eat_char();
    }
  } else {
    return fail(error(kInvalidNumber));
  }
  auto d = peek();
  if (d == '.') return ignore_decimal();
  if (d == 'e' || d == 'E') return ignore_exponent();
  return {};
}

Done Reader::ignore_decimal() {
  eat_char();
  bool digit_seen = false;
  while (auto d = peek()) {
    if (!is_digit(*d)) break;
    eat_char();
    digit_seen = true;
  }
  if (!digit_seen) return fail(peek_error(kInvalidNumber));
  auto d = peek();
  if (d == 'e' || d == 'E') return ignore_exponent();
  return {};
}

// The size of the exponent is not looked at, so 1e999 is accepted in a skipped value while reading
// it as a number fails as out of range.
Done Reader::ignore_exponent() {
  eat_char();
  if (auto d = peek(); d == '+' || d == '-') eat_char();
  auto c = peek().value_or(0);
  if (c != 0) eat_char();
  if (!is_digit(c)) return fail(error(kInvalidNumber));
  while (auto d = peek()) {
    if (!is_digit(*d)) break;
    eat_char();
  }
  return {};
}

// Skips one value of any shape, with an explicit stack of the open containers.
Done Reader::ignore_value() {
  // Each outer pass skips a scalar or opens a container, then closes whatever ends there and moves
  // to the next element. For [1,{"a":2}] the stack holds "[" while 1 is read and "[{" while 2 is
  // read; then both brackets close in the inner loop and the method returns. Nesting costs one
  // byte per level instead of a call.
  std::string stack;  // the open containers, innermost last
  for (;;) {
    auto c = parse_whitespace();
    if (!c) return fail(peek_error(kEofValue));
    std::optional<char> frame;
    switch (*c) {
      case 'n':
        eat_char();
        PL_CHECK(parse_ident("ull"));
        break;
      case 't':
        eat_char();
        PL_CHECK(parse_ident("rue"));
        break;
      case 'f':
        eat_char();
        PL_CHECK(parse_ident("alse"));
        break;
      case '-':
        eat_char();
        PL_CHECK(ignore_integer());
        break;
      case '"':
        eat_char();
        PL_CHECK(ignore_str());
        break;
      case '[':
      case '{':
        eat_char();
        frame = static_cast<char>(*c);
        break;
      default:
        if (is_digit(*c)) {
          PL_CHECK(ignore_integer());
          break;
        }
        return fail(peek_error(kExpectedValue));
    }
    bool accept_comma;
    char open;
    if (frame) {
      // Nothing precedes the first element, so a comma is not accepted here. The container may
      // still close at once, as in [] or {}.
      accept_comma = false;
      open = *frame;
    } else if (!stack.empty()) {
      accept_comma = true;
      open = stack.back();
      // The innermost container is held in `open` while its next byte is examined, and goes back
      // on the stack if another element follows.
      stack.pop_back();
    } else {
      return {};
    }
    for (;;) {
      auto d = parse_whitespace();
      // After the comma a value or key is required, so [1,] fails with "expected value" on the
      // next pass and {"a":1,} fails because the key is not a string.
      if (d == ',' && accept_comma) {
        eat_char();
        break;
      }
      if ((d == ']' && open == '[') || (d == '}' && open == '{')) {
        eat_char();
        // The closed container was itself a value, so the check goes on with its parent, where a
        // comma or another closing bracket may follow.
        if (stack.empty()) return {};
        open = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d) {
        if (accept_comma) {
          return fail(peek_error(open == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        break;
      }
      return fail(peek_error(open == '[' ? kEofList : kEofObject));
    }
    // An object element starts with its key and colon, consumed here so that the next pass begins
    // at the value.
    if (open == '{') {
      auto d = parse_whitespace();
      if (d == '"') {
        eat_char();
      } else if (d) {
        return fail(peek_error(kKeyMustBeString));
      } else {
        return fail(peek_error(kEofObject));
      }
      PL_CHECK(ignore_str());
      d = parse_whitespace();
      if (d == ':') {
        eat_char();
      } else if (d) {
        return fail(peek_error(kExpectedColon));
      } else {
        return fail(peek_error(kEofObject));
      }
    }
    stack += open;
  }
}

// The function holds a reference, so the target must outlive it and must not move while members
// are being read.
std::function<Done(Reader&)> into(int64_t& target) {
  return [&target](Reader& r) -> Done {
    target = PL_TRY(r.read_i64());
    return {};
  };
}

std::function<Done(Reader&)> into(int32_t& target) {
  return [&target](Reader& r) -> Done {
    target = PL_TRY(r.read_i32());
    return {};
  };
}

std::function<Done(Reader&)> into(std::string& target) {
  return [&target](Reader& r) -> Done {
    target = PL_TRY(r.read_string());
    return {};
  };
}

// An explicit null clears the target. For a missing key the function is not called at all, so the
// target keeps what it held before.
std::function<Done(Reader&)> into(std::optional<std::string>& target) {
  return [&target](Reader& r) -> Done {
    target = PL_TRY(r.read_optional_string());
    return {};
  };
}

}  // namespace penlark::strict_json
