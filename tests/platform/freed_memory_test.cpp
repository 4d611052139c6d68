#include "platform/freed_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace penlark::platform {
namespace {

constexpr EngineVersion kChecked{2, 50, 6};
constexpr std::uint64_t kDefault = 300'000'000;

// The setting as a stand-in symbol table describes it: its size and kind set by each case.
std::uint64_t g_setting = kDefault;
std::size_t g_size = sizeof(std::uint64_t);
bool g_is_object = true;
std::optional<DataSymbol> stand_in(const char* name) {
  if (std::strcmp(name, "pas_scavenger_max_epoch_delta") != 0) return std::nullopt;
  return DataSymbol{&g_setting, g_size, g_is_object};
}
std::optional<DataSymbol> nothing(const char*) { return std::nullopt; }

void reset() {
  g_setting = kDefault;
  g_size = sizeof(std::uint64_t);
  g_is_object = true;
}

TEST(FreedMemory, SetsTheAllocatorsDelayInNanosecondsOnACheckedRelease) {
  reset();
  EXPECT_TRUE(keep_freed_pages(std::chrono::milliseconds{10000}, kChecked, stand_in));
  EXPECT_EQ(g_setting, 10'000'000'000u);
  EXPECT_TRUE(keep_freed_pages(std::chrono::milliseconds{1}, {2, 50, 0}, stand_in));
  EXPECT_EQ(g_setting, 1'000'000u);
  EXPECT_EQ(freed_pages_delay(stand_in), std::chrono::milliseconds{1});
}

// Each case leaves the engine's default where it stands, and says why.
TEST(FreedMemory, LeavesTheEnginesDefaultWhenAnyCheckFails) {
  struct Case {
    const char* what;
    EngineVersion version;
    std::size_t size;
    bool is_object;
    SymbolLookup lookup;
    std::chrono::milliseconds how_long;
    const char* says;
  };
  const Case cases[] = {
      {"the next series", {2, 52, 0}, 8, true, stand_in, kKeepFreedPages, "2.52.0 is not checked"},
      {"the series before", {2, 48, 6}, 8, true, stand_in, kKeepFreedPages, "not checked"},
      {"another major", {3, 50, 6}, 8, true, stand_in, kKeepFreedPages, "not checked"},
      {"no version read", {0, 0, 0}, 8, true, stand_in, kKeepFreedPages, "not checked"},
      {"a 4-byte symbol", kChecked, 4, true, stand_in, kKeepFreedPages, "has 4 bytes, not 8"},
      {"one byte more", kChecked, 9, true, stand_in, kKeepFreedPages, "has 9 bytes, not 8"},
      {"a symbol of no size", kChecked, 0, true, stand_in, kKeepFreedPages, "has 0 bytes"},
      {"code, not a variable", kChecked, 8, false, stand_in, kKeepFreedPages, "not a variable"},
      {"no such symbol", kChecked, 8, true, nothing, kKeepFreedPages, "has no such setting"},
      {"no time", kChecked, 8, true, stand_in, std::chrono::milliseconds{0}, "no time"},
      {"less than none", kChecked, 8, true, stand_in, std::chrono::milliseconds{-5}, "no time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    g_size = c.size;
    g_is_object = c.is_object;
    const auto kept = keep_freed_pages(c.how_long, c.version, c.lookup);
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().find(c.says), std::string::npos) << kept.error();
    EXPECT_EQ(g_setting, kDefault);
  }
}

TEST(FreedMemory, ReadsTheDelayOnlyFromAnEightByteVariable) {
  reset();
  EXPECT_EQ(freed_pages_delay(stand_in), std::chrono::milliseconds{300});
  g_size = 4;
  EXPECT_EQ(freed_pages_delay(stand_in), std::nullopt);
  reset();
  g_is_object = false;
  EXPECT_EQ(freed_pages_delay(stand_in), std::nullopt);
  EXPECT_EQ(freed_pages_delay(nothing), std::nullopt);
}

TEST(FreedMemory, ReportsWhatWasDoneAndTheDelayInForce) {
  reset();
  auto kept = keep_freed_pages(kKeepFreedPages, kChecked, stand_in);
  EXPECT_EQ(freed_pages_report(kChecked, kept, stand_in),
            "WebKitGTK 2.50.6: kept, delay 10000000000 ns");
  reset();
  kept = keep_freed_pages(kKeepFreedPages, {2, 52, 1}, stand_in);
  EXPECT_EQ(freed_pages_report({2, 52, 1}, kept, stand_in),
            "WebKitGTK 2.52.1: engine's default (WebKitGTK 2.52.1 is not checked), delay "
            "300000000 ns");
}

// The engine this machine runs: its setting is found in its own library as an 8-byte variable,
// and written exactly when its release is a checked one.
TEST(FreedMemory, FollowsTheChecksOnTheInstalledEngine) {
  void* engine = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (engine == nullptr) GTEST_SKIP() << "no JavaScriptCore on this machine";
  using VersionPart = unsigned (*)();
  auto part = [engine](const char* name) {
    auto read = reinterpret_cast<VersionPart>(dlsym(engine, name));
    return read ? read() : 0u;
  };
  const EngineVersion installed{part("jsc_get_major_version"), part("jsc_get_minor_version"),
                                part("jsc_get_micro_version")};
  auto* setting = static_cast<std::uint64_t*>(dlsym(engine, "pas_scavenger_max_epoch_delta"));
  ASSERT_NE(setting, nullptr);
  const std::uint64_t was = *setting;
  ASSERT_NE(was, 10'000'000'000u);
  EXPECT_EQ(freed_pages_delay(), std::chrono::nanoseconds(was));

  const auto kept = keep_freed_pages(kKeepFreedPages, installed);
  EXPECT_EQ(static_cast<bool>(kept), engine_checked(installed)) << to_string(installed);
  EXPECT_EQ(*setting, engine_checked(installed) ? 10'000'000'000u : was);
  *setting = was;
  // A release not checked leaves it as it is, on the same engine.
  EXPECT_FALSE(keep_freed_pages(kKeepFreedPages, {installed.major + 1, installed.minor, 0}));
  EXPECT_EQ(*setting, was);
}

}  // namespace
}  // namespace penlark::platform
