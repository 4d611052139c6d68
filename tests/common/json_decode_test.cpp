// The decoder alone, for the kinds nested in one another that no command argument spells out;
// the causes a command's rejection carries are checked through the handler in tests/dispatch.
#include "common/json_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace penlark::json_decode {
namespace {

// "ok" or the cause.
template <class T>
std::string decode(const char* text, T& out) {
  auto s = decode_value(json::parse(text), out);
  return s ? "ok" : s.error();
}

struct Case {
  const char* text;
  const char* expected;
};

TEST(JsonDecode, NestedKindsReadEachLevelWithItsOwnWords) {
  const Case optional_lists[] = {
      {"null", "ok"},
      {"[1,2]", "ok"},
      {R"([1,"x"])", R"(invalid type: string "x", expected i32)"},
      {"[2147483648]", "invalid value: integer `2147483648`, expected i32"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : optional_lists) {
    std::optional<std::vector<int32_t>> out;
    EXPECT_EQ(decode(c.text, out), c.expected) << c.text;
  }
  const Case lists_of_optionals[] = {
      {R"(["a",null])", "ok"},
      {"[1]", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : lists_of_optionals) {
    std::vector<std::optional<std::string>> out;
    EXPECT_EQ(decode(c.text, out), c.expected) << c.text;
  }
  const Case maps_of_lists[] = {
      {R"({"a":[1],"b":[]})", "ok"},
      {R"({"a":1})", "invalid type: integer `1`, expected a sequence"},
      {"[]", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : maps_of_lists) {
    std::map<std::string, std::vector<int64_t>> out;
    EXPECT_EQ(decode(c.text, out), c.expected) << c.text;
  }
  uint8_t small = 0;
  EXPECT_EQ(decode("255", small), "ok");
  EXPECT_EQ(decode("256", small), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(decode("-1", small), "invalid value: integer `-1`, expected u8");
}

TEST(JsonDecode, AFailedDecodeLeavesTheTargetAsItWas) {
  std::optional<std::vector<int32_t>> list = std::vector<int32_t>{7};
  EXPECT_NE(decode(R"([1,"x"])", list), "ok");
  EXPECT_EQ(list, std::vector<int32_t>{7});

  std::map<std::string, std::vector<int64_t>> map{{"k", {1}}};
  EXPECT_NE(decode(R"({"a":[2],"b":"x"})", map), "ok");
  EXPECT_EQ(map, (std::map<std::string, std::vector<int64_t>>{{"k", {1}}}));

  std::vector<std::optional<std::string>> texts{"kept"};
  EXPECT_NE(decode(R"(["a",2])", texts), "ok");
  EXPECT_EQ(texts, std::vector<std::optional<std::string>>{"kept"});
}

}  // namespace
}  // namespace penlark::json_decode
