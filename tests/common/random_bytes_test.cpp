#include "common/random_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace penlark {
namespace {

TEST(RandomBytes, FillsEveryByteAndDiffersBetweenCalls) {
  std::array<unsigned char, 64> a{}, b{};
  ASSERT_TRUE(random_bytes(a.data(), a.size()));
  ASSERT_TRUE(random_bytes(b.data(), b.size()));
  // 64 bytes of zeros, or twice the same 64 bytes, would mean nothing was written.
  EXPECT_NE(a, (std::array<unsigned char, 64>{}));
  EXPECT_NE(a, b);
  EXPECT_TRUE(random_bytes(nullptr, 0));
}

TEST(RandomBytes, ConstantTimeEqualityLooksAtEveryByte) {
  const std::string token = "0123456789abcdef";
  struct Case {
    std::string other;
    bool equal;
  };
  for (const auto& [other, equal] :
       {Case{"0123456789abcdef", true}, Case{"x123456789abcdef", false},
        Case{"0123456789abcdeX", false}, Case{"01234567X9abcdef", false}})
    EXPECT_EQ(equal_in_constant_time(token.data(), other.data(), token.size()), equal) << other;
  EXPECT_TRUE(equal_in_constant_time("a", "b", 0));
}

}  // namespace
}  // namespace penlark
