// The merge of one parsed reply into a real store: updates instead of duplicates, kinds
// kept apart, quests matched by name similarity above 0.8; snapshot cuts and versions.
#include <gtest/gtest.h>

#include "inference_store.h"
#include "repositories/worldview.h"

namespace penlark::worldview {
namespace {

using testing::InferenceStore;
using testing::kUser;
using namespace inference_flow;

TEST(QuestSimilarity, StrictlyAboveFourFifthsMatches) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const std::vector<Case> cases = {
      {"ABCD", "abcd", 1.0},          // letter case does not count
      {"寻找宝藏", "宝藏寻找", 1.0},  // nor order
      {"寻宝寻宝", "寻宝", 1.0},      // nor repetition
      {"abcd", "abcde", 0.8},         // 4 / 5: exactly 0.8, no match
      {"寻找宝藏", "寻找宝藏之旅", 4.0 / 6.0},
      {"abcde", "abcdef", 5.0 / 6.0},  // above 0.8
      {"ΣΑΣ", "σας", 1.0},             // Unicode lower-casing, final sigma included
      {"甲", "乙", 0.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(quest_name_similarity(c.a, c.b), c.expected) << c.a << " / " << c.b;
  EXPECT_FALSE(quest_name_similarity("abcd", "abcde") > 0.8);
}

class MergeTest : public InferenceStore {
 protected:
  MergeResult merge(const std::string& reply, int64_t book, int32_t chapter = 12,
                    int32_t volume = 0) {
    auto conn = db::open_connection(path());
    EXPECT_TRUE(conn);
    return apply_inference_result(*conn, kUser, book, chapter, volume,
                                  response_parser::parse_inference_response(reply), unix_now());
  }
};

TEST_F(MergeTest, KnownElementsAreUpdatedWithinTheirKind) {
  const int64_t book = book_of_user();
  sql("INSERT INTO world_items (id, user_id, book_id, name, description, owner_character_id, "
      "first_chapter_index, volume_index, data_source, is_core, created_at) "
      "VALUES ('i1', 1, ?1, '灵气守恒', '物品', 'c1', 2, 3, 'user', 1, 100)",
      {book});
  auto first = merge("[地点] 青云山 | 初见\n[地点] 青云山 | 再见\n[规则] 灵气守恒 | 规则", book);
  EXPECT_EQ(first.elements.size(), 3u) << "an insert, an update of that row, a rule";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1);
  EXPECT_EQ(text_of("SELECT description FROM world_locations"), "再见");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_rules"), 1) << "a rule named like an item is new";

  // Without a description or third field the stored values stay; the user's row keeps its
  // source, volume and core flag; the owner text is written as the model gave it.
  const std::string item_row =
      "SELECT description || ' ' || owner_character_id || ' ' || volume_index || ' ' || "
      "data_source || ' ' || is_core || ' ' || first_chapter_index || ' ' || user_id "
      "FROM world_items";
  auto second = merge("[地点] 青云山\n[物品] 灵气守恒", book, 40, 9);
  EXPECT_EQ(second.elements.size(), 2u) << "a repeat without description still counts";
  EXPECT_EQ(text_of("SELECT description FROM world_locations"), "再见");
  EXPECT_EQ(text_of(item_row), "物品 c1 3 user 1 2 1");
  merge("[物品] 灵气守恒 | 神器 | 林风", book, 40, 9);
  EXPECT_EQ(text_of(item_row), "神器 林风 3 user 1 2 1");

  EXPECT_TRUE(merge("无新增", book).elements.empty());
}

TEST_F(MergeTest, QuestsMatchByNameOrSimilarity) {
  const int64_t book = book_of_user();
  merge("[任务] ABCD | 原描述 | 进行中", book);
  auto upper = merge("[任务] abcd | 新描述 | 已完成", book, 30);
  ASSERT_EQ(upper.quests.size(), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quest_nodes"), 1);
  EXPECT_EQ(text_of("SELECT name || ' ' || description || ' ' || status || ' ' || "
                    "end_chapter_index || ' ' || start_chapter_index FROM quest_nodes"),
            "ABCD 新描述 completed 30 12");

  // A status other than completed keeps the stored end; no status sets not_started.
  merge("[任务] ABCD", book, 50);
  EXPECT_EQ(text_of("SELECT description || ' ' || status || ' ' || end_chapter_index FROM "
                    "quest_nodes"),
            "新描述 not_started 30");
  EXPECT_EQ(scalar("SELECT updated_at IS NOT NULL FROM quest_nodes"), 1);

  // Exactly 0.8 is no match: a new quest.
  merge("[任务] abcde", book);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quest_nodes"), 2);
  // A later line of the same reply finds the quest an earlier line inserted.
  auto same_reply = merge("[任务] 寻找宝藏\n[任务] 宝藏寻找 | 第二行", book);
  EXPECT_EQ(same_reply.quests.size(), 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quest_nodes"), 3);
  EXPECT_EQ(text_of("SELECT description FROM quest_nodes WHERE name = '寻找宝藏'"), "第二行");
}

TEST_F(MergeTest, SnapshotsAreCutOnBoundariesAndGlobalVersionsCount) {
  const int64_t book = book_of_user();
  auto conn = db::open_connection(path());
  ASSERT_TRUE(conn);
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "青";  // 600 bytes
  ASSERT_TRUE(save_volume_snapshot(*conn, kUser, book, 2, long_text, 300, unix_now()));
  ASSERT_TRUE(save_volume_snapshot(*conn, kUser, book, 2, "again", 300, unix_now()));
  EXPECT_EQ(text_of("SELECT content_length || ' ' || version || ' ' || substr(content, -3) "
                    "FROM world_snapshots ORDER BY rowid LIMIT 1"),
            "498 1 ...");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_snapshots WHERE version = 1"), 2);

  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(save_global_snapshot(*conn, kUser, book, "g", 9, unix_now()));
  EXPECT_EQ(text_of("SELECT group_concat(version) FROM (SELECT version FROM world_snapshots "
                    "WHERE snapshot_type = 'global' ORDER BY rowid)"),
            "1,2,3");
  EXPECT_EQ(text_of("SELECT created_at FROM world_snapshots LIMIT 1").size(), 19u);
}

}  // namespace
}  // namespace penlark::worldview
