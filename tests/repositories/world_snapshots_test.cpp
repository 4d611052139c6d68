/*
 * Tests worldview snapshots, kept in one table for both the global and the volume kind, and the
 * log of inference runs. Global lookup picks by version, while volume lookup picks by creation
 * time, so the records are given versions and dates that pull in different directions. Creation
 * times are stored as the text they arrive in, and errors are strings with a prefix for the
 * operation that failed.
 */
#include <gtest/gtest.h>

#include "repositories/worldview_snapshots.h"
#include "story_store.h"

namespace penlark::repositories::worldview {
namespace {

using testing::StoryStore;

class WorldSnapshotsTest : public StoryStore {
 protected:
  WorldSnapshot snapshot(const std::string& id, const std::string& type,
                         std::optional<int32_t> volume, int32_t version, const std::string& created,
                         const std::string& content) {
    // content_length is the size in bytes, so non-ASCII text would count more than its characters.
    return WorldSnapshot{.id = id,
                         .book_id = 3,
                         .snapshot_type = type,
                         .volume_index = volume,
                         .content = content,
                         .content_length = static_cast<int32_t>(content.size()),
                         .chapter_index_at = 100,
                         .version = version,
                         .created_at = created};
  }
};

TEST_F(WorldSnapshotsTest, LatestGlobalIsTheHighestVersion) {
  // Having no snapshot is a success holding an empty optional, which is why the result and its
  // content are checked separately.
  auto none = get_latest_global_snapshot(path(), 3);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  // Version 2 has the older date and goes in first, so picking by date or by insertion would
  // return g1 instead.
  ASSERT_TRUE(insert_global_snapshot(
      path(), snapshot("g2", "global", std::nullopt, 2, "2024-01-01 00:00:00", "second")));
  ASSERT_TRUE(insert_global_snapshot(
      path(), snapshot("g1", "global", std::nullopt, 1, "2024-02-01 00:00:00", "first")));
  // Version 9 is the highest of all, but its type is "volume", so the global lookup must skip it.
  ASSERT_TRUE(
      insert_volume_snapshot(path(), snapshot("v", "volume", 0, 9, "2024-03-01 00:00:00", "vol")));
  auto latest = get_latest_global_snapshot(path(), 3);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, "g2");
  EXPECT_EQ((*latest)->content, "second");
  EXPECT_EQ((*latest)->created_at, "2024-01-01 00:00:00");
  EXPECT_FALSE((*latest)->volume_index);
  EXPECT_EQ(text_of("SELECT typeof(created_at) FROM world_snapshots WHERE id = 'g2'"), "text");

  // A number in created_at (say, the column default) cannot be read back as text.
  sql("UPDATE world_snapshots SET created_at = 5 WHERE id = 'g2'");
  EXPECT_EQ(get_latest_global_snapshot(path(), 3).error(),
            "查询全局快照失败: Invalid column type Integer at index: 9, name: created_at");
}

TEST_F(WorldSnapshotsTest, VolumeContentIsTheNewestOfThatVolume) {
  // Unlike the global lookup, a volume without a snapshot is an error with its own text.
  EXPECT_EQ(get_volume_snapshot_content(path(), 3, 3).error(), "暂无卷级快照");
  // Both have version 1, so the date decides. The later one goes in first, which means taking the
  // last inserted row would give "earlier".
  ASSERT_TRUE(insert_volume_snapshot(
      path(), snapshot("b", "volume", 3, 1, "2024-01-02 00:00:00", "later")));
  ASSERT_TRUE(insert_volume_snapshot(
      path(), snapshot("a", "volume", 3, 1, "2024-01-01 00:00:00", "earlier")));
  // The global insert writes the record unchanged, volume type included.
  ASSERT_TRUE(
      insert_global_snapshot(path(), snapshot("c", "volume", 4, 1, "2024-01-01 00:00:00", "four")));
  EXPECT_EQ(*get_volume_snapshot_content(path(), 3, 3), "later");
  EXPECT_EQ(*get_volume_snapshot_content(path(), 3, 4), "four");
  // The same volume number in another book finds nothing.
  EXPECT_EQ(get_volume_snapshot_content(path(), 4, 3).error(), "暂无卷级快照");
}

TEST_F(WorldSnapshotsTest, VolumeContentsInVolumeOrder) {
  EXPECT_TRUE(list_volume_snapshot_contents(path(), 3)->empty());
  // Only the first element names std::pair; the list's type is deduced from it and the bare braces
  // convert. The ids double as contents, which makes the order visible in the result.
  for (auto [id, volume] : {std::pair{"x2", 2}, {"x0", 0}, {"x1", 1}}) {
    ASSERT_TRUE(insert_volume_snapshot(
        path(), snapshot(id, "volume", volume, 1, "2024-01-01 00:00:00", id)));
  }
  // SQLite sorts NULL before numbers, so the snapshot without a volume comes first, ahead of
  // volume 0.
  ASSERT_TRUE(insert_volume_snapshot(
      path(), snapshot("xn", "volume", std::nullopt, 1, "2024-01-01 00:00:00", "none")));
  EXPECT_EQ(*list_volume_snapshot_contents(path(), 3),
            (std::vector<std::string>{"none", "x0", "x1", "x2"}));
  // x'07' is a blob, which the reader does not take for text. The three good rows do not save the
  // listing.
  sql("UPDATE world_snapshots SET content = x'07' WHERE id = 'x1'");
  EXPECT_EQ(list_volume_snapshot_contents(path(), 3).error(),
            "解析卷级快照失败: Invalid column type Blob at index: 0, name: content");
}

TEST_F(WorldSnapshotsTest, InsertFailuresCarryTheirOwnPrefix) {
  auto s = snapshot("s", "global", std::nullopt, 1, "2024-01-01 00:00:00", "x");
  ASSERT_TRUE(insert_global_snapshot(path(), s));
  EXPECT_EQ(insert_global_snapshot(path(), s).error(),
            "保存全局快照失败: UNIQUE constraint failed: world_snapshots.id");
  // The record is already stored as a global one, and both inserts share a table, so the id
  // clashes across kinds. The prefix comes from the function called, not from the record's type.
  EXPECT_EQ(insert_volume_snapshot(path(), s).error(),
            "保存卷级快照失败: UNIQUE constraint failed: world_snapshots.id");
  auto open_failure = insert_global_snapshot(unopenable_path(), s);
  // A failed open is passed on without the save prefix.
  EXPECT_EQ(open_failure.error().rfind("unable to open database file", 0), 0u);
}

TEST_F(WorldSnapshotsTest, InferenceLogKeepsTextTimeAndNullError) {
  InferenceLog log{.id = "log1",
                   .book_id = 3,
                   .inference_level = "realtime",
                   .chapter_index_start = 5,
                   .chapter_index_end = 5,
                   .prompt_tokens = 100,
                   .response_tokens = 40,
                   .duration_ms = 1234,
                   .status = "success",
                   .error_message = std::nullopt,
                   .created_at = "2024-01-01 08:00:00"};
  ASSERT_TRUE(insert_inference_log(path(), log));
  // typeof() gives the text "null" for the missing error, where joining the column itself would
  // turn the whole result into NULL.
  EXPECT_EQ(text_of("SELECT typeof(created_at) || '|' || created_at || '|' || "
                    "typeof(error_message) FROM inference_logs"),
            "text|2024-01-01 08:00:00|null");
  EXPECT_EQ(insert_inference_log(path(), log).error(),
            "保存推断日志失败: UNIQUE constraint failed: inference_logs.id");
}

}  // namespace
}  // namespace penlark::repositories::worldview
