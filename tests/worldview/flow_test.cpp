// A whole inference run against a real store with a scripted model: the layers of a
// chapter index, their ranges, snapshots, versions and log rows; a failing layer; two runs
// of one book at once.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "inference_store.h"
#include "worldview/inference_layer.h"
#include "worldview/prompts.h"

namespace penlark::worldview {
namespace {

using testing::InferenceStore;
using testing::kUser;
using testing::ScriptedModel;

// Fixture that reads back what a run left in the store. Each row becomes one line of text, so a
// whole table compares with a list of strings and a mismatch prints readably. Rows come in rowid
// order, which is the order the layers wrote them.
class InferenceRun : public InferenceStore {
 protected:
  // "level start..end status prompt_tokens response_tokens error" per log row, oldest first.
  std::vector<std::string> log_rows(int64_t book) {
    auto conn = db::open_connection(path());
    auto rows = db::query_list(
        *conn,
        "SELECT inference_level, chapter_index_start, chapter_index_end, status, prompt_tokens, "
        "response_tokens, error_message, user_id FROM inference_logs WHERE book_id = ?1 "
        "ORDER BY rowid",
        {book}, [](db::Row& r) {
          // A NULL error message is shown as "-", so a successful row can be told from one with a
          // stored text.
          return fmt::format("{} {}..{} {} {} {} {} u{}", r.text(0), r.int32(1), r.int32(2),
                             r.text(3), r.int32(4), r.int32(5), r.opt_text(6).value_or("-"),
                             r.integer(7));
        });
    // A failed query marks the test as failed but returns an empty list, so the caller can go on
    // without reading an absent result.
    EXPECT_TRUE(rows) << rows.error().text;
    return rows ? *rows : std::vector<std::string>{};
  }
  // "type volume chapter version length" per snapshot, oldest first.
  std::vector<std::string> snapshots(int64_t book) {
    auto conn = db::open_connection(path());
    auto rows = db::query_list(
        *conn,
        "SELECT snapshot_type, volume_index, chapter_index_at, version, content_length, content "
        "FROM world_snapshots WHERE book_id = ?1 ORDER BY rowid",
        {book}, [](db::Row& r) {
          // A global snapshot belongs to no volume and stores NULL there, which must not be
          // mistaken for volume 0.
          auto v = r.opt_int32(1);
          return fmt::format("{} {} {} {} {} {}", r.text(0), v ? std::to_string(*v) : "null",
                             r.int32(2), r.int32(3), r.int32(4), r.text(5));
        });
    EXPECT_TRUE(rows) << rows.error().text;
    return rows ? *rows : std::vector<std::string>{};
  }
  static std::string json_of(const InferenceResponse& r) {
    return to_text(inference_response_json(r));
  }
};

// Follows one run through all four layers, first its returned result, then the prompts, log rows,
// snapshots and merged rows. Each layer has one scripted reply, so the index of a reply is also
// the index of its layer.
TEST_F(InferenceRun, AtIndex500AllFourLayersWithTheirRangesSnapshotsAndLogs) {
  const int64_t book = book_of_user();
  chapters(book, 3);
  ScriptedModel model;
  // The second reply names 青云山 again to force an update, the third has no tagged line, and the
  // fourth mixes free text with an item. The last two are also stored whole as snapshots.
  model.replies = {
      "[地点] 青云山 | 门派驻地\n[任务] 寻宝 | 找到宝藏 | 进行中",
      "---输出格式---\r\n[地点] 青云山 | 云海之上\r\n[规则] 灵气守恒 | 不生不灭 | 自然",
      "1. 新增地点摘要：青云山",
      "世界观总览\n[矛盾] 前后不一\n[物品] 玄铁剑 | 上古神兵 | 林风",
  };
  auto flow = flow_with(model.caller());
  auto run = inference_flow::run_planned_layers(flow, "林风拜入青云门", 500, kUser, book);
  ASSERT_TRUE(run) << run.error();

  const auto& r = model.replies;
  // The token count is an estimate, half the byte length rounded down, so the expected values
  // follow the reply texts if those are edited.
  auto tokens = [&](int i) { return std::to_string(r[i].size() / 2); };
  // The summary layer reports two elements although 青云山 was already stored: an updated row counts
  // like an inserted one.
  EXPECT_EQ(
      json_of(*run),
      R"({"levels":[{"level":"realtime","world_elements":1,"quest_nodes":1,"token_count":)" +
          tokens(0) + R"(},{"level":"summary","world_elements":2,"quest_nodes":0,"token_count":)" +
          tokens(1) + R"(},{"level":"volume","world_elements":0,"quest_nodes":0,"token_count":)" +
          tokens(2) + R"(},{"level":"global","world_elements":1,"quest_nodes":0,"token_count":)" +
          tokens(3) + R"(}],"success":true})");

  // One call per layer. The size is asserted first because the checks below index the prompts up
  // to 3.
  ASSERT_EQ(model.prompts.size(), 4u);
  auto ptokens = [&](int i) { return std::to_string(model.prompts[i].size() / 2); };
  // The summary layer covers the last ten indexes and the volume layer the last hundred. The
  // global range ends at 3, the number of chapters in the book, and not at the requested 500.
  EXPECT_EQ(log_rows(book),
            (std::vector<std::string>{
                "realtime 500..500 success " + ptokens(0) + " " + tokens(0) + " - u7",
                "summary 491..500 success " + ptokens(1) + " " + tokens(1) + " - u7",
                "volume 401..500 success " + ptokens(2) + " " + tokens(2) + " - u7",
                "global 1..3 success " + ptokens(3) + " " + tokens(3) + " - u7",
            }));
  // The realtime and summary layers store no snapshot. The global one is placed at chapter 3, like
  // its log row.
  EXPECT_EQ(snapshots(book), (std::vector<std::string>{
                                 "volume 4 500 1 " + std::to_string(r[2].size()) + " " + r[2],
                                 "global null 3 1 " + std::to_string(r[3].size()) + " " + r[3],
                             }));

  // The real-time prompt carries the book and the fixed text for a missing snapshot.
  EXPECT_EQ(model.prompts[0], inference_flow::build_realtime_prompt(
                                  "青云志", "仙侠", "暂无世界观快照", "林风拜入青云门"));
  // The summary range 491..500 lies past the book's three chapters: no chapter texts.
  EXPECT_NE(model.prompts[1].find("---近期章节摘要---\n无\n"), std::string::npos);
  // The volume layer of volume 4 looks for volume 3's snapshot.
  EXPECT_NE(model.prompts[2].find("---上一卷快照---\n暂无上一卷快照\n"), std::string::npos);
  // The global layer sees the volume snapshot the volume layer just wrote.
  EXPECT_NE(model.prompts[3].find("卷1：" + r[2] + "\n"), std::string::npos);

  // Rows the merge wrote, with the chapter and volume each layer gives.
  EXPECT_EQ(text_of("SELECT description || ' ' || first_chapter_index || ' ' || volume_index || "
                    "' ' || data_source FROM world_locations WHERE name = '青云山'"),
            "云海之上 500 4 inferred");
  // The realtime layer inserted 青云山 and the summary layer found it again, so its new description
  // replaced the old one in the same row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations WHERE book_id = ?1", {book}), 1);
  EXPECT_EQ(text_of("SELECT rule_type || ' ' || first_chapter_index FROM world_rules"), "自然 500");
  // The item came from the global layer, so it carries that layer's chapter 3 and volume 0, where
  // rows from the earlier layers carry 500 and 4.
  EXPECT_EQ(text_of("SELECT owner_character_id || ' ' || first_chapter_index || ' ' || "
                    "volume_index FROM world_items"),
            "林风 3 0");
  EXPECT_EQ(text_of("SELECT status || ' ' || line_type || ' ' || start_chapter_index || ' ' || "
                    "volume_index FROM quest_nodes"),
            "in_progress main 500 4");

  // A second run numbers the next global snapshot 2.
  ScriptedModel again;
  // The first two replies are empty markers and add no rows. The other two are plain text, which
  // still becomes a volume and a global snapshot.
  again.replies = {"无新增", "无更新", "卷", "全局二"};
  auto flow2 = flow_with(again.caller());
  ASSERT_TRUE(inference_flow::run_planned_layers(flow2, "", 500, kUser, book));
  // The inner query sorts the rows before they are joined, so the text shows the versions in the
  // order they were written.
  EXPECT_EQ(text_of("SELECT group_concat(version) FROM (SELECT version FROM world_snapshots "
                    "WHERE snapshot_type = 'global' ORDER BY rowid)"),
            "1,2");
  // r still refers to the first run's replies. The realtime layer runs first, so it reads the
  // volume 4 snapshot of that run, before this run's volume layer stores its own.
  EXPECT_NE(again.prompts[0].find("---当前卷快照---\n" + r[2] + "\n"), std::string::npos)
      << "the realtime layer reads the snapshot of its volume";
}

// The second reply fails, so the run stops in the summary layer. What the realtime layer wrote is
// not rolled back.
TEST_F(InferenceRun, AModelFailureEndsTheRunAtThatLayerWithAFailedLogRow) {
  const int64_t book = book_of_user();
  chapters(book, 3);
  ScriptedModel model;
  model.replies = {"[地点] 青云山", "!调用 AI 失败: status: Unavailable"};
  auto flow = flow_with(model.caller());
  auto run = inference_flow::run_planned_layers(flow, "摘要", 500, kUser, book);
  ASSERT_FALSE(run);
  // The model's error text reaches the caller unchanged, with no prefix, unlike a context error.
  EXPECT_EQ(run.error(), "调用 AI 失败: status: Unavailable");
  EXPECT_EQ(model.prompts.size(), 2u) << "the volume and global layers do not run";

  auto logs = log_rows(book);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(logs[0].starts_with("realtime 500..500 success ")) << logs[0];
  // The failed row keeps the size of the prompt that was sent and gives 0 for the reply that never
  // came.
  EXPECT_EQ(logs[1],
            fmt::format("summary 491..500 failed {} 0 调用 AI 失败: status: Unavailable u7",
                        model.prompts[1].size() / 2));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1) << "the earlier layer's rows stay";
  EXPECT_TRUE(snapshots(book).empty());
}

TEST_F(InferenceRun, UnreadableContextFailsBeforeAnyModelCallAndLogsNothing) {
  const int64_t book = book_of_user();
  ScriptedModel model;
  auto flow = flow_with(model.caller());
  auto other_user = inference_flow::run_planned_layers(flow, "", 1, kUser + 1, book);
  ASSERT_FALSE(other_user);
  // The collector's own text follows a prefix that names the step, so a context error can be told
  // from a model error.
  EXPECT_EQ(other_user.error(), "收集上下文失败: 书籍不存在");
  EXPECT_TRUE(model.prompts.empty());
  EXPECT_TRUE(log_rows(book).empty());

  // Here the user and the book are valid, so the unset caller is the only reason for the error.
  InferenceFlow no_caller(path());
  auto missing = inference_flow::run_planned_layers(no_caller, "", 1, kUser, book);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "AI 调用器未设置");
}

TEST_F(InferenceRun, LowIndexesRunTheRealtimeLayerWithVolumeZero) {
  const int64_t book = book_of_user("无类型之书", std::nullopt);
  for (int32_t index : {0, -4}) {
    ScriptedModel model;
    // Negating the index gives the names 任务0 and 任务4. They share two of three characters, which is
    // below the 0.8 needed for a match, so the second run inserts its own quest.
    model.replies = {"[任务] 任务" + std::to_string(-index)};
    auto flow = flow_with(model.caller());
    auto run = inference_flow::run_planned_layers(flow, "", index, kUser, book);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->levels.size(), 1u);
    EXPECT_NE(model.prompts[0].find("类型：未知类型\n"), std::string::npos);
  }
  // Twenty characters end inside the word success, before the token counts, which depend on the
  // prompt's length. A negative index is logged as given.
  EXPECT_EQ(log_rows(book)[1].substr(0, 20), "realtime -4..-4 succ");
  EXPECT_EQ(text_of("SELECT group_concat(volume_index) FROM quest_nodes"), "0,0");

  // An empty marker: nothing written, 4 tokens, a success row.
  ScriptedModel marker;
  // The marker is nine bytes long, and half of that rounded down gives the 4. The reply is still
  // counted although it adds nothing.
  marker.replies = {"无新增"};
  auto flow = flow_with(marker.caller());
  auto run = inference_flow::run_planned_layers(flow, "", 1, kUser, book);
  ASSERT_TRUE(run);
  EXPECT_EQ(
      json_of(*run),
      R"({"levels":[{"level":"realtime","world_elements":0,"quest_nodes":0,"token_count":4}],"success":true})");
}

// Four threads run all four layers of the same book. A run has to find what another has just
// inserted, or the counts below would exceed 1.
TEST_F(InferenceRun, TwoRunsOfOneBookAtOnceLeaveNoDuplicate) {
  const int64_t book = book_of_user();
  chapters(book, 2);
  // Each model call waits a little so that the two runs overlap.
  auto slow = [](std::string) -> Expected<std::string, std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Every layer of every run gets this same text, so all runs compete for the same three names.
    // The lambda keeps no state and needs no lock, unlike the scripted model.
    return std::string("[地点] 青云山 | 山\n[势力] 青云门\n[任务] 寻找宝藏 | 去 | 进行中\n全局");
  };
  std::vector<std::thread> runs;
  // Each thread writes only its own element, which is free of races for int. A vector<bool> packs
  // its elements into shared words and would not allow this.
  std::vector<int> ok(4, 0);
  for (int i = 0; i < 4; ++i)
    runs.emplace_back([&, i] {
      auto flow = flow_with(slow);
      ok[i] = inference_flow::run_planned_layers(flow, "", 500, kUser, book).has_value();
    });
  for (auto& t : runs) t.join();
  EXPECT_EQ(ok, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_factions"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quest_nodes"), 1);
  // Two runs that both read the same highest version before writing would produce a repeated
  // number here. Sorting by version leaves open which run came first.
  EXPECT_EQ(text_of("SELECT group_concat(version) FROM (SELECT version FROM world_snapshots "
                    "WHERE snapshot_type = 'global' ORDER BY version)"),
            "1,2,3,4");
  // Four runs with four layers each write one row per layer, and none is lost while the others are
  // writing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inference_logs"), 16);
}

}  // namespace
}  // namespace penlark::worldview
