// Writing-layer states: one row per user and chapter, saved in place, with its log lines.
#include <gtest/gtest.h>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Saves, reads and deletes layer states through the commands, then checks the answers, the log and
// the row count. SetUp provides one chapter, request builds the save arguments for it or another
// chapter id, and pair builds the user and chapter key used to read and delete. The tests rest on
// that key: a second save under the same pair rewrites the row, while another user gets a separate
// one.
class Layers : public ManuscriptTest {
 protected:
  void SetUp() override { chapter_ = insert_chapter(insert_book("书"), "章"); }
  // Doubled braces are fmt's escape for literal ones. The extra text lands right after the last
  // field, so it must begin with a comma, and tone is inserted raw, so it must need no JSON
  // escaping.
  std::string request(int64_t user, int64_t chapter, const std::string& tone,
                      const std::string& extra = "") {
    return fmt::format(
        R"({{"request":{{"userId":{},"chapterId":{},"schemaVersion":2,"layer1Tone":"{}",)"
        R"("layer1NarrativeStyle":"n","layer2UnresolvedThreads":"u","layer2ArcPhase":"a",)"
        R"("layer3Location":"l","layer3Time":"t","layer3EmotionalBaseline":"e",)"
        R"("layer3SceneStatus":"s"{}}}}})",
        user, chapter, tone, extra);
  }
  std::string pair(int64_t user) {
    return fmt::format(R"({{"userId":{},"chapterId":{}}})", user, chapter_);
  }
  int64_t chapter_ = 0;
};

TEST_F(Layers, SaveInsertsThenRewritesTheSameRow) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("get_layer_state", pair(1)), "null");
  int64_t id = ok_int("save_layer_state",
                      request(1, chapter_, "冷", R"(,"previousSceneSummary":"前情","id":99)"));
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(fmt::format("[DEBUG] get_layer_state 被调用: user_id=1, chapter_id={}\n"
                                 "[DEBUG] 未找到 LayerState 数据\n",
                                 chapter_)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("[DEBUG] save_layer_state 被调用: chapter_id={}, "
                                 "schema_version=2\n[DEBUG] 插入新 LayerState 数据\n"
                                 "[DEBUG] LayerState 数据插入成功: id={}\n",
                                 chapter_, id)),
            std::string::npos)
      << log;
  EXPECT_EQ(json::parse(ok("get_layer_state", pair(1)))["previousSceneSummary"], "前情");

  ::testing::internal::CaptureStdout();
  // This request leaves out previousSceneSummary. The save replaces the whole state and does not
  // merge, so the earlier 前情 must read back as null below while the id stays the same.
  EXPECT_EQ(ok_int("save_layer_state", request(1, chapter_, "暖", R"(,"timeElapsedHours":null)")),
            id);
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(fmt::format("[DEBUG] 更新现有 LayerState 数据\n"
                                 "[DEBUG] LayerState 数据更新成功: id={}\n",
                                 id)),
            std::string::npos)
      << log;
  auto state = json::parse(ok("get_layer_state", pair(1)));
  EXPECT_EQ(state["layer1Tone"], "暖");
  EXPECT_TRUE(state["previousSceneSummary"].is_null());
  EXPECT_EQ(rows("layer_states"), 1);
}

TEST_F(Layers, UsersKeepIndependentRowsAndDeleteIsQuiet) {
  ok("save_layer_state", request(1, chapter_, "一"));
  ok("save_layer_state", request(2, chapter_, "二"));
  EXPECT_EQ(rows("layer_states"), 2);
  EXPECT_EQ(json::parse(ok("get_layer_state", pair(2)))["layer1Tone"], "二");
  // The first delete removes user 1's row. The second finds nothing, yet must still answer null
  // and log success, and user 2's row must survive both.
  EXPECT_EQ(ok("delete_layer_state", pair(1)), "null");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("delete_layer_state", pair(1)), "null");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[DEBUG] LayerState 数据删除成功\n"),
            std::string::npos);
  EXPECT_EQ(rows("layer_states"), 1);
}

TEST_F(Layers, ArrayFormAndMissingChapter) {
  // The positional form takes 14 values in declared order: user, chapter, schema version, eight
  // texts, then the three optionals. Here the summary is null, the hints are 提示 and the elapsed
  // hours are 12.
  auto array = fmt::format(
      R"({{"request":[3,{},1,"a","b","c","d","e","f","g","h",null,"提示",12]}})", chapter_);
  int64_t id = ok_int("save_layer_state", array);
  auto state = json::parse(ok("get_layer_state", pair(3)));
  EXPECT_EQ(state["id"], id);
  EXPECT_EQ(state["foreshadowingHints"], "提示");
  EXPECT_EQ(state["timeElapsedHours"], 12);
  // No chapter 999 was inserted, so the refusal comes from the database's foreign key and arrives
  // behind the command's own prefix.
  EXPECT_EQ(err("save_layer_state", request(1, 999, "x")),
            "插入 LayerState 数据失败: FOREIGN KEY constraint failed");
}

TEST_F(Layers, RequestRejections) {
  EXPECT_EQ(err("save_layer_state", R"({"request":{}})"),
            "invalid args `request` for command `save_layer_state`: missing field `userId`");
  EXPECT_EQ(err("save_layer_state", request(1, chapter_, "x", R"(,"timeElapsedHours":2147483648)")),
            "invalid args `request` for command `save_layer_state`: invalid value: integer "
            "`2147483648`, expected i32");
  EXPECT_EQ(err("save_layer_state", R"({"request":[1,2]})"),
            "invalid args `request` for command `save_layer_state`: invalid length 2, expected "
            "struct SaveLayerStateRequest with 14 elements");
  EXPECT_EQ(err("save_layer_state", R"({"request":"x"})"),
            "invalid args `request` for command `save_layer_state`: invalid type: string \"x\", "
            "expected struct SaveLayerStateRequest");
  // Each request above is turned down while its arguments are decoded, so no row may have been
  // written.
  EXPECT_EQ(rows("layer_states"), 0);
}

}  // namespace
}  // namespace penlark::testing
