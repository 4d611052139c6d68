// Byte budgets on character boundaries, the layer plan, and the four inference prompts
// compared with their whole expected texts.
#include <gtest/gtest.h>

#include "worldview/inference_layer.h"
#include "worldview/prompt_budget.h"
#include "worldview/prompts.h"

namespace penlark::worldview {
namespace {

using namespace inference_flow;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Lines joined with line feeds, each line ended by one.
std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (auto l : ls) (out += l) += '\n';
  return out;
}

TEST(PromptBudget, CutsOnlyAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t budget;
    std::string expected;
  };
  const std::string ten = repeat("青", 10), eleven = repeat("青", 11);
  const std::vector<Case> cases = {
      {ten, 30, ten},                                  // exactly at the budget: whole
      {eleven, 30, repeat("青", 9) + "..."},           // 33 bytes: nine characters and "..."
      {repeat("a", 21), 20, repeat("a", 17) + "..."},  // ASCII: N - 3 bytes kept
      {"ab青c", 5, "ab..."},                           // 青 starts at byte 2: a boundary
      {"a青bc", 5, "a..."},                            // byte 2 is inside 青: back to byte 1
      {"青青", 5, "..."},                              // no boundary between 1 and 2
      {"abc", 2, "..."},
      {"abcd", 3, "..."},
      {"", 0, ""},
      {"x", 0, "..."},
      {repeat("青", 200), 500, repeat("青", 165) + "..."},  // 497 is no boundary: 495
      {"😀😀😀", 10, "😀..."},                                  // four-byte characters
  };
  for (const auto& c : cases) {
    auto got = truncate_for_prompt(c.text, c.budget);
    EXPECT_EQ(got, c.expected) << c.text.size() << " bytes into " << c.budget;
    if (c.budget >= 3) {
      EXPECT_LE(got.size(), c.budget);
    }
  }
  EXPECT_EQ(estimate_tokens("无新增"), 4);
  EXPECT_EQ(estimate_tokens("a"), 0);
}

TEST(LayerPlan, ByChapterIndex) {
  using L = InferenceLayer;
  const std::vector<std::pair<int32_t, std::vector<L>>> cases = {
      {0, {L::Realtime}},
      {-10, {L::Realtime}},
      {-500, {L::Realtime}},
      {1, {L::Realtime}},
      {10, {L::Realtime, L::Summary}},
      {250, {L::Realtime, L::Summary}},
      {100, {L::Realtime, L::Summary, L::Volume}},
      {500, {L::Realtime, L::Summary, L::Volume, L::Global}},
      {1000, {L::Realtime, L::Summary, L::Volume, L::Global}},
      {505, {L::Realtime}},
  };
  for (const auto& [index, plan] : cases) EXPECT_EQ(plan_inference_layers(index), plan) << index;

  const std::vector<std::pair<int32_t, int32_t>> volumes = {{-3, 0},  {0, 0},   {1, 0},  {100, 0},
                                                            {101, 1}, {500, 4}, {501, 5}};
  for (const auto& [index, volume] : volumes) EXPECT_EQ(volume_of(index), volume) << index;
}

TEST(InferencePrompts, RealtimePromptWholeText) {
  EXPECT_EQ(build_realtime_prompt("青云志", "仙侠", "", "林风上山"),
            lines({"你是小说世界观分析助手。请从以下章节摘要中提取新出现的世界元素。", "",
                   "---书籍信息---", "书名：青云志", "类型：仙侠", "", "---当前卷快照---", "", "",
                   "---本章摘要---", "林风上山", "", "---输出格式---", "[地点] 名称 | 简述",
                   "[势力] 名称 | 简述", "[规则] 名称 | 简述", "[任务] 名称 | 简述 | 状态", "",
                   "如无新元素，输出：无新增"}));
  // Full inputs stay below the cap.
  auto full =
      build_realtime_prompt(repeat("a", 40), repeat("b", 40), repeat("c", 400), repeat("d", 400));
  EXPECT_EQ(full.size(), 999u);
  EXPECT_NE(full.find("书名：" + repeat("a", 27) + "...\n"), std::string::npos);
}

TEST(InferencePrompts, SummaryPromptWholeTextAndItsCap) {
  EXPECT_EQ(
      build_summary_prompt("书", "类", "卷快照", {"第一章: 上山", "第二章: 下山"}, "林风(主角)"),
      lines({"你是小说世界观分析助手。请整合近期章节内容，更新世界观元素和任务状态。",
             "重点关注：新出现的地点、势力变化、规则揭示、任务进展。",
             "",
             "---书籍信息---",
             "书名：书",
             "类型：类",
             "",
             "---当前卷快照---",
             "卷快照",
             "",
             "---近期章节摘要---",
             "第1章：第一章: 上山",
             "第2章：第二章: 下山",
             "",
             "",
             "---主要角色状态---",
             "林风(主角)",
             "",
             "---输出格式---",
             "[地点] 名称 | 描述 | 父级地点",
             "[势力] 名称 | 描述 | 控制地点",
             "[规则] 名称 | 描述 | 类型",
             "[物品] 名称 | 描述 | 拥有者",
             "[任务] 名称 | 描述 | 状态 | 关联角色",
             "",
             "如无更新，输出：无更新"}));
  // An empty list gives "无" and one empty line after it.
  auto none = build_summary_prompt("书", "类", "", {}, "");
  EXPECT_NE(none.find("---近期章节摘要---\n无\n\n---主要角色状态---"), std::string::npos);

  // Ten chapters: each text cut to 1000 / 10 - 10 = 90 bytes before its label.
  std::vector<std::string> ten(10, repeat("章", 35));
  auto cut = build_summary_prompt("书", "类", "", ten, "");
  EXPECT_NE(cut.find("第1章：" + repeat("章", 29) + "...\n第2章："), std::string::npos);

  // Everything at its budget: 2,411 bytes before the cap, cut to 2,300.
  std::vector<std::string> full_list(10, repeat("x", 200));
  auto capped = build_summary_prompt(repeat("a", 30), repeat("b", 20), repeat("c", 500), full_list,
                                     repeat("d", 300));
  EXPECT_EQ(capped.size(), 2300u);
  EXPECT_TRUE(capped.ends_with("..."));
  EXPECT_EQ(capped.find("[物品] 名称 | 描述 | 拥有者"), std::string::npos);
}

TEST(InferencePrompts, VolumePromptWholeText) {
  EXPECT_EQ(build_volume_prompt("书", "类", "暂无快照", {"地点: 青云山", "任务: 寻宝(in_progress)"},
                                "林风: 筑基 - 成长"),
            lines({"你是小说世界观分析助手。请生成本卷的世界观摘要和任务线总结。",
                   "本卷摘要将作为后续推算的基准，请确保包含所有重要的世界设定变化。",
                   "重点关注：核心地点、主要势力、关键规则、重要物品、主线任务进展。",
                   "",
                   "---书籍信息---",
                   "书名：书",
                   "类型：类",
                   "",
                   "---上一卷快照---",
                   "暂无快照",
                   "",
                   "---本卷汇总结果---",
                   "汇总1：地点: 青云山",
                   "汇总2：任务: 寻宝(in_progress)",
                   "",
                   "",
                   "---核心角色弧线---",
                   "林风: 筑基 - 成长",
                   "",
                   "---输出格式---",
                   "请生成本卷世界观摘要（限500字符内）：",
                   "1. 新增地点摘要（~150字符）",
                   "2. 新增势力摘要（~150字符）",
                   "3. 主要事件（~100字符）",
                   "4. 角色状态变化（~100字符）"}));
  // Four lines: 2000 / 4 - 15 = 485 bytes each.
  std::vector<std::string> four(4, repeat("y", 600));
  auto p = build_volume_prompt("书", "类", "", four, "");
  EXPECT_NE(p.find("汇总1：" + repeat("y", 482) + "...\n汇总2："), std::string::npos);

  std::vector<std::string> full_list(4, repeat("z", 600));
  auto full = build_volume_prompt(repeat("a", 30), repeat("b", 20), repeat("c", 500), full_list,
                                  repeat("d", 500));
  // Static text and full budgets come to 3,674 bytes; four 485-byte items with their labels
  // fill the 2,000-byte block to 1,984.
  EXPECT_EQ(full.size(), 3674u - 16u);
}

TEST(InferencePrompts, GlobalPromptWholeTextAndTheFiveNewestVolumes) {
  EXPECT_EQ(build_global_prompt("书", "类", "暂无全局快照", {}, "暂无主线任务"),
            lines({"你是小说世界观分析助手。请校验跨卷一致性并更新全局快照。",
                   "全局快照是整本书世界观的核心摘要，必须保持一致性和准确性。",
                   "重点关注：",
                   "- 核心地点是否有矛盾描述",
                   "- 势力关系是否前后一致",
                   "- 世界规则是否被违反",
                   "- 主线任务是否合理推进",
                   "",
                   "---书籍信息---",
                   "书名：书",
                   "类型：类",
                   "",
                   "---当前全局快照---",
                   "暂无全局快照",
                   "",
                   "---最近卷级快照---",
                   "无",
                   "",
                   "---主线任务状态---",
                   "暂无主线任务",
                   "",
                   "---输出格式---",
                   "请更新全局快照（限1500字符内）：",
                   "1. 世界类型和基本设定（~300字符）",
                   "2. 核心地点（最多5个，~400字符）",
                   "3. 核心势力（最多5个，~400字符）",
                   "4. 主角基本信息（~200字符）",
                   "5. 核心规则（最多3条，~200字符）",
                   "",
                   "如发现矛盾，请标注：[矛盾] 描述"}));

  // Seven volumes: the third to the seventh, numbered 1 to 5, each cut to 290 bytes.
  std::vector<std::string> seven;
  for (char c = '1'; c <= '7'; ++c) seven.push_back(std::string(400, c));
  auto p = build_global_prompt("书", "类", "", seven, "");
  EXPECT_NE(p.find("卷1：" + std::string(287, '3') + "...\n"), std::string::npos);
  EXPECT_NE(p.find("卷5：" + std::string(287, '7') + "...\n"), std::string::npos);
  EXPECT_EQ(p.find(std::string(10, '2')), std::string::npos);

  // One volume: its item budget is 1490 bytes; with its 7-byte label the block stays whole.
  auto one = build_global_prompt("书", "类", "", {std::string(2000, 'v')}, "");
  EXPECT_NE(one.find("---最近卷级快照---\n卷1：" + std::string(1487, 'v') +
                     "...\n\n\n---主线任务状态---"),
            std::string::npos);

  std::vector<std::string> full_list(5, std::string(400, 'w'));
  auto full = build_global_prompt(repeat("a", 30), repeat("b", 20), repeat("c", 1500), full_list,
                                  repeat("d", 500));
  // Static text and full budgets come to 4,326 bytes; five 290-byte items with their labels
  // fill the 1,500-byte block to 1,490.
  EXPECT_EQ(full.size(), 4326u - 10u);
}

}  // namespace
}  // namespace penlark::worldview
