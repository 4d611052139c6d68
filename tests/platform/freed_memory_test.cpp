#include "platform/freed_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace penlark::platform {
namespace {

std::uint64_t g_setting = 300'000'000;
void* only_the_setting(const char* name) {
  return std::strcmp(name, "pas_scavenger_max_epoch_delta") == 0 ? &g_setting : nullptr;
}
void* nothing(const char*) { return nullptr; }

TEST(FreedMemory, SetsTheAllocatorsDelayInNanoseconds) {
  g_setting = 300'000'000;
  EXPECT_TRUE(keep_freed_pages(std::chrono::milliseconds{10000}, only_the_setting));
  EXPECT_EQ(g_setting, 10'000'000'000u);
  EXPECT_TRUE(keep_freed_pages(std::chrono::milliseconds{1}, only_the_setting));
  EXPECT_EQ(g_setting, 1'000'000u);
}

TEST(FreedMemory, ChangesNothingWithoutTheSettingOrForNoTime) {
  g_setting = 300'000'000;
  EXPECT_FALSE(keep_freed_pages(kKeepFreedPages, nothing));
  EXPECT_FALSE(keep_freed_pages(std::chrono::milliseconds{0}, only_the_setting));
  EXPECT_FALSE(keep_freed_pages(std::chrono::milliseconds{-5}, only_the_setting));
  EXPECT_EQ(g_setting, 300'000'000u);
}

// The engine this machine runs has the setting under that name, as a 64-bit count.
TEST(FreedMemory, FindsTheSettingOfTheInstalledEngine) {
  void* engine = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (engine == nullptr) GTEST_SKIP() << "no JavaScriptCore on this machine";
  auto* setting = static_cast<std::uint64_t*>(dlsym(engine, "pas_scavenger_max_epoch_delta"));
  ASSERT_NE(setting, nullptr);
  const std::uint64_t was = *setting;
  EXPECT_TRUE(keep_freed_pages(kKeepFreedPages));
  EXPECT_EQ(*setting, 10'000'000'000u);
  *setting = was;
}

}  // namespace
}  // namespace penlark::platform
