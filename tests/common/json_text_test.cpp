// Replies are written by our own walk; they must be byte for byte what the library writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/json.h"

namespace penlark {
namespace {

std::string library_text(const auto& v) {
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

TEST(JsonText, MatchesTheLibrarysCompactForm) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const json cases[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<int64_t>::min(),
      std::numeric_limits<uint64_t>::max(),
      1.5,
      -0.0,
      1e300,
      "",
      controls,
      "quote \" backslash \\ slash / del \x7f",
      "中文，\xF0\x9F\x98\x80 emoji",
      "bad \xFF\xFE utf-8 \xE4\xB8",
      json::array(),
      json::object(),
      json::parse(R"({"b":[1,{"z":null,"a":"x"}],"a":{},"B":"大","a_b":[[]]})"),
  };
  for (const auto& v : cases) {
    EXPECT_EQ(to_text(v), library_text(v)) << library_text(v);
    auto o = ordered_json::parse(library_text(v));
    EXPECT_EQ(to_text(o), library_text(o));
  }
  ordered_json declared = ordered_json::object();
  declared["z"] = 1;
  declared["a"] = "\n";
  EXPECT_EQ(to_text(declared), R"({"z":1,"a":"\n"})");
}

// The writer skips sixteen and then eight bytes at a time: a byte that needs an escape is
// found wherever it sits in a long text, and bytes of CJK text near it are never taken for one.
TEST(JsonText, EscapesAreFoundAtEveryPlaceOfALongText) {
  const std::string bodies[] = {std::string(40, 'a'), "中文中文中文中文中文中文中文"};
  for (const auto& body : bodies) {
    for (char c : {'"', '\\', '\n', '\x01', '\x1F', '\x7F', ' '}) {
      for (size_t at = 0; at <= body.size(); ++at) {
        json v = body.substr(0, at) + c + body.substr(at);
        EXPECT_EQ(to_text(v), library_text(v)) << at;
      }
    }
  }
}

}  // namespace
}  // namespace penlark
