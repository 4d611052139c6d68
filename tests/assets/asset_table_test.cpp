/*
 * Checks the lookup table from both ends: keys laid out by `build_slots` must be found again by
 * `find_asset`, and near misses must not. The slot array is also examined directly for its size
 * and fill, and content types are checked as a function of the path alone.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_table_fixture.h"

namespace penlark {
namespace {

// The keys run from m0 to m299, so m300 is the first number not stored. "/assets/m1.j" is the
// start of a stored key and must not match it.
TEST(AssetTable, FindsEveryKeyExactlyAndNothingElse) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i) files.push_back({"/assets/m" + std::to_string(i) + ".js", "x"});
  testing::OwnedAssetTable t(files);
  for (const auto& [path, body] : files) {
    const auto* e = assets::find_asset(t.table(), path);
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->path, path);
  }
  EXPECT_EQ(assets::find_asset(t.table(), "/assets/m300.js"), nullptr);
  EXPECT_EQ(assets::find_asset(t.table(), "/assets/m1.j"), nullptr);
  EXPECT_EQ(assets::find_asset(t.table(), ""), nullptr);
}

// For n = 3, at least 6 slots are needed, and the next power of two is 8.
TEST(AssetTable, SlotsAreAPowerOfTwoAtMostHalfFull) {
  for (std::size_t n : {1u, 2u, 3u, 68u, 129u}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back("/f" + std::to_string(i));
    std::vector<std::string_view> keys(names.begin(), names.end());
    auto slots = assets::build_slots(keys);
    // This test also passes for a size of 0; the next check rules that out.
    EXPECT_EQ(slots.size() & (slots.size() - 1), 0u) << n;
    EXPECT_GE(slots.size(), 2 * n) << n;
    std::size_t used = 0;
    // A negative slot is empty, so the count of the others must equal the number of keys.
    for (auto s : slots) used += s >= 0;
    EXPECT_EQ(used, n);
  }
  EXPECT_TRUE(assets::build_slots({}).empty());
  EXPECT_EQ(assets::find_asset(assets::AssetTable{}, "/index.html"), nullptr);
}

TEST(AssetTable, ContentTypesOfTheInterfaceFiles) {
  EXPECT_EQ(assets::content_type_for("/index.html"), "text/html");
  EXPECT_EQ(assets::content_type_for("/assets/index-AbCd1234.js"), "text/javascript");
  EXPECT_EQ(assets::content_type_for("/assets/index-AbCd1234.css"), "text/css");
  EXPECT_EQ(assets::content_type_for("/penlark.svg"), "image/svg+xml");
  // The extension is matched whatever its case.
  EXPECT_EQ(assets::content_type_for("/assets/logo-AbCd1234.JPG"), "image/jpeg");
  // The dot belongs to the directory, so the last segment has no extension.
  EXPECT_EQ(assets::content_type_for("/assets.d/noext"), "application/octet-stream");
  EXPECT_EQ(assets::content_type_for("/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace penlark
