// What each layer reads: fixed texts for missing pieces, the summary range by position,
// the character filters and the volume and quest digests.
#include <gtest/gtest.h>

#include "inference_store.h"
#include "worldview/context_collector.h"

namespace penlark::worldview {
namespace {

using testing::InferenceStore;
using testing::kUser;
using namespace inference_flow;

// Fixture that fills one book with characters and quests and reads it back through a collector.
// The book row is inserted while the fixture is constructed, so each test body starts with book_
// valid, and the helpers can rely on it.
class ContextTest : public InferenceStore {
 protected:
  ContextCollector collector() { return ContextCollector{path()}; }
  // Leaving out the role stores NULL, which the digest shows as 未知. The importance and created_at
  // values decide the order of the digest lines.
  void character(const std::string& id, const std::string& name, int importance, bool active,
                 int created_at, std::optional<std::string> role = std::nullopt) {
    sql("INSERT INTO characters (id, user_id, book_id, name, role_type, importance, is_active, "
        "created_at) VALUES (?1, 7, ?2, ?3, ?4, ?5, ?6, ?7)",
        {id, book_, name, role, importance, active ? 1 : 0, created_at});
  }
  // ?1 is bound twice, so the name is also the row's id, and quests within one test need different
  // names. No description is stored, which the main quest digest shows as 无描述.
  void quest(const std::string& name, const std::string& status, int created_at, int volume = 0,
             const std::string& line = "main") {
    sql("INSERT INTO quest_nodes (id, user_id, book_id, name, status, line_type, "
        "related_character_ids, related_element_ids, depends_on_ids, volume_index, priority, "
        "data_source, created_at) VALUES (?1, 7, ?2, ?1, ?3, ?4, '[]', '[]', '[]', ?5, 0, "
        "'inferred', ?6)",
        {name, book_, status, line, volume, created_at});
  }
  int64_t book_ = book_of_user();
};

TEST_F(ContextTest, MissingPiecesBecomeFixedTexts) {
  auto rt = collect_realtime_context(collector(), kUser, book_, 101);
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_EQ(rt->world_snapshot, "暂无世界观快照");
  // Volume 0 has no volume before it, so its text differs from that of volume 3 below, which could
  // have had a predecessor.
  auto vol = collect_volume_context(collector(), kUser, book_, 0);
  ASSERT_TRUE(vol);
  EXPECT_EQ(vol->previous_snapshot, "暂无快照");
  EXPECT_EQ(vol->volume_summary, std::vector<std::string>{"暂无汇总数据"});
  EXPECT_EQ(vol->core_character_arcs, "无主要角色弧线");
  auto vol3 = collect_volume_context(collector(), kUser, book_, 3);
  EXPECT_EQ(vol3->previous_snapshot, "暂无上一卷快照");
  auto global = collect_global_context(collector(), kUser, book_);
  ASSERT_TRUE(global);
  EXPECT_EQ(global->global_snapshot, "暂无全局快照");
  EXPECT_EQ(global->main_quest_status, "暂无主线任务");
  EXPECT_TRUE(global->volume_snapshots.empty());

  // A global snapshot stands in for a missing volume snapshot.
  sql("INSERT INTO world_snapshots (id, user_id, book_id, snapshot_type, content, "
      "content_length, chapter_index_at, version, created_at) "
      "VALUES ('g', 7, ?1, 'global', '全局', 6, 1, 1, 'x')",
      {book_});
  EXPECT_EQ(collect_realtime_context(collector(), kUser, book_, 101)->world_snapshot, "全局");
  EXPECT_EQ(collect_volume_context(collector(), kUser, book_, 0)->previous_snapshot, "全局");

  // The book exists but belongs to another user, and the answer is the same as for a book that
  // does not exist.
  auto stranger = collect_global_context(collector(), kUser + 1, book_);
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error(), "书籍不存在");
}

TEST_F(ContextTest, SummaryRangeByPositionWithContentForMissingSummaries) {
  chapters(book_, 495);
  std::string content;
  for (int i = 0; i < 100; ++i) content += "字";  // 300 bytes
  // An empty summary counts as missing, just as NULL would, so the line for chapter 495 has to
  // come from the content.
  sql("UPDATE chapters SET summary = '', content = ?1 WHERE chapter_index = 495", {content});
  auto s = collect_summary_context(collector(), kUser, book_, 491, 500);
  ASSERT_TRUE(s) << s.error();
  // The range 491..500 runs past the last chapter, so it yields only 491 to 495, five lines and no
  // error.
  ASSERT_EQ(s->chapter_summaries.size(), 5u);
  EXPECT_EQ(s->chapter_summaries[0], "第491章: 摘要491");
  // The cut keeps whole characters: 32 of them at three bytes are 96 bytes, and the dots make 99.
  // One more character would give 102.
  std::string first32;
  for (int i = 0; i < 32; ++i) first32 += "字";
  EXPECT_EQ(s->chapter_summaries[4], "第495章: " + first32 + "...");
  EXPECT_EQ(s->volume_snapshot, "暂无卷级快照");
  EXPECT_EQ(s->character_states, "无主要角色");
}

TEST_F(ContextTest, CharacterFiltersAndTheirLimits) {
  for (int i = 0; i < 12; ++i)
    character("a" + std::to_string(i), "甲" + std::to_string(i), 3, true, 100 + i);
  // 林风 is the oldest row, so its first place can only come from importance. 老者 has the same
  // importance and is newer, so it would lead the list if inactive characters were read.
  character("core", "林风", 5, true, 1, "主角");
  character("dead", "老者", 5, false, 2);
  auto s = collect_summary_context(collector(), kUser, book_, 1, 10);
  ASSERT_TRUE(s);
  // Importance first, then newest: 林风, then 甲11 down to 甲3; ten lines, no line feed at
  // the end; the inactive character is left out.
  EXPECT_EQ(s->character_states,
            "林风(主角)\n甲11(未知)\n甲10(未知)\n甲9(未知)\n甲8(未知)\n甲7(未知)\n甲6(未知)\n"
            "甲5(未知)\n甲4(未知)\n甲3(未知)");

  sql("INSERT INTO character_arc_snapshots (id, user_id, book_id, character_id, chapter_index, "
      "arc_summary, growth_stage, created_at) VALUES ('s1', 7, ?1, 'core', 3, '初入师门', NULL, 1)",
      {book_});
  // 赵四 has importance 4 and no arc row, so it gets a fixed text but keeps its line. The active
  // characters of importance 3 do not appear among the arcs at all.
  character("c4", "赵四", 4, true, 0);
  auto v = collect_volume_context(collector(), kUser, book_, 0);
  EXPECT_EQ(v->core_character_arcs, "林风: 未知阶段 - 初入师门\n赵四: 无弧线数据");
}

TEST_F(ContextTest, VolumeDigestAndMainQuestStatus) {
  // The item belongs to volume 2 as well, yet the digest below holds a single line, the one for
  // quests.
  sql("INSERT INTO world_items (id, user_id, book_id, name, first_chapter_index, volume_index, "
      "data_source, is_core, created_at) VALUES ('i', 7, ?1, '剑', 1, 2, 'inferred', 0, 1)",
      {book_});
  quest("旧任务", "completed", 10, 2);
  quest("新任务", "in_progress", 20, 2);
  auto v = collect_volume_context(collector(), kUser, book_, 2);
  EXPECT_EQ(v->volume_summary,
            std::vector<std::string>{"任务: 新任务(in_progress), 旧任务(completed)"});

  // With 新任务 from volume 2 these seven make the eight in progress, so the count spans volumes.
  // Only the five newest are listed, 进6 down to 进2.
  for (int i = 0; i < 7; ++i) quest("进" + std::to_string(i), "in_progress", 100 + i);
  // A skipped quest falls under none of the three counts, and the side quest leaves 未开始 at 0
  // because only the main line is counted.
  quest("跳", "skipped", 300);
  quest("支", "not_started", 301, 0, "side");
  auto g = collect_global_context(collector(), kUser, book_);
  EXPECT_EQ(g->main_quest_status,
            "主线任务统计: 未开始0个, 进行中8个, 已完成1个\n- 进6: 无描述\n- 进5: 无描述\n"
            "- 进4: 无描述\n- 进3: 无描述\n- 进2: 无描述");
}

}  // namespace
}  // namespace penlark::worldview
