// How the reader renders the values it refuses, and its handling of numbers at the edges.
#include "common/strict_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "storage/stored_user_info.h"

namespace penlark::strict_json {
namespace {

TEST(DescribeFloat, ShortestDigitsAlwaysWithAFractionOrAnExponent) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {1000.0, "1000.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {1.25e300, "1.25e300"},
      {1234567890123456.0, "1234567890123456.0"},
      {123.456, "123.456"},
      {std::pow(2.0, 64), "1.8446744073709552e19"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(describe_float(v), text) << text;
}

TEST(DescribeString, EscapesAsTheDebugFormDoes) {
  EXPECT_EQ(describe_string("abc"), "string \"abc\"");
  EXPECT_EQ(describe_string("a\"b\\c"), "string \"a\\\"b\\\\c\"");
  EXPECT_EQ(describe_string(std::string("\0\t\r\n", 4)), "string \"\\0\\t\\r\\n\"");
  EXPECT_EQ(describe_string("\x01\x7f"), "string \"\\u{1}\\u{7f}\"");
  // Printable text stays; separators other than the space and combining marks are escaped.
  EXPECT_EQ(describe_string("林 é"), "string \"林 é\"");
  EXPECT_EQ(describe_string("a\u3000b\u0301"), "string \"a\\u{3000}b\\u{301}\"");
}

std::string error_of(std::string_view text) {
  auto r = storage::parse_stored_user_info(text);
  return r ? "<read>" : r.error();
}

TEST(StrictReader, NumbersBeyondTheFloatingRangeAndMalformedSyntax) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":1e400})", "number out of range at line 1 column 11"},
      {R"({"id":0e999999999999})",
       "invalid type: floating point `0.0`, expected i64 at line 1 "
       "column 20"},
      {R"({"id":1e-400})", "invalid type: floating point `0.0`, expected i64 at line 1 column 12"},
      {R"({"id":1e})", "invalid number at line 1 column 9"},
      {R"({"id" 1})", "expected `:` at line 1 column 7"},
      {R"({"id":1 "x":2})", "expected `,` or `}` at line 1 column 9"},
      {R"({"id":1,})", "trailing comma at line 1 column 9"},
      {R"({id:1})", "key must be a string at line 1 column 2"},
      {R"({"id":nul})", "expected ident at line 1 column 10"},
      {R"({"nickname":"a\q"})", "invalid escape at line 1 column 16"},
      {R"({"nickname":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"nickname\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a "
       "string at line 1 column 15"},
      {R"({"nickname":"abc)", "EOF while parsing a string at line 1 column 16"},
      {R"([1,"n","a",0,0,"t",null,null,null,null,])", "trailing comma at line 1 column 40"},
      {R"([1 2])", "expected `,` or `]` at line 1 column 4"},
      {R"([1,)", "EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

}  // namespace
}  // namespace penlark::strict_json
