/*
 * Builds the Chinese prompt for each of the four layers by chaining calls on one PromptText:
 * instructions, book data, context sections, output format, and last the cap on the whole. A
 * builder that takes a list first turns it into one numbered block with list_block. The realtime
 * and summary prompts ask for the tags, "|" separators and empty markers that the response parser
 * looks for, so a change to those words has to be made on both sides.
 */
#include "worldview/prompts.h"

#include <fmt/format.h>

#include <initializer_list>

#include "worldview/prompt_budget.h"

namespace penlark::worldview::inference_flow {
namespace {

// Appends lines, each ending with a line feed.
class PromptText {
 public:
  PromptText& lines(std::initializer_list<std::string_view> ls) {
    for (auto l : ls) line(l);
    return *this;
  }
  PromptText& line(std::string_view l) {
    text_ += l;
    text_ += '\n';
    return *this;
  }
  // A labelled line with its value cut to `budget`.
  PromptText& labelled(std::string_view label, std::string_view value, std::size_t budget) {
    text_ += label;
    // The budget covers the value alone; the label and the line feed come on top of it.
    return line(truncate_for_prompt(value, budget));
  }
  // A section's value and the empty line after it.
  PromptText& section(std::string_view heading, std::string_view value, std::size_t budget) {
    line(heading);
    line(truncate_for_prompt(value, budget));
    return line("");
  }
  PromptText& book(std::string_view title, std::string_view type) {
    line("---书籍信息---");
    // 30 bytes hold ten Chinese characters whole; a longer title of such characters is cut to nine
    // and "...".
    labelled("书名：", title, 30);
    labelled("类型：", type, 20);
    return line("");
  }
  // The cut takes from the end, so a prompt over its cap loses the closing lines of its output
  // format first.
  std::string capped(std::size_t cap) const { return truncate_for_prompt(text_, cap); }

 private:
  std::string text_;
};

// "无" for an empty list; else one numbered line per item, each item cut to
// block / n - subtract (never below 0), the whole cut to the block budget.
std::string list_block(const std::vector<std::string>& items, std::string_view label_format,
                       std::size_t block, std::size_t subtract) {
  if (items.empty()) return "无";
  const std::size_t n = items.size();
  // Each item gets an equal share, rounded down: 3 items in a block of 1000 with 10 subtracted get
  // 1000 / 3 - 10 = 323 bytes each.
  const std::size_t share = block / n;
  // The sizes are unsigned, so 5 - 10 would wrap to a huge budget without this test. At 0 a
  // non-empty item shrinks to "...", as happens with 100 items in a block of 1000.
  const std::size_t item_budget = share > subtract ? share - subtract : 0;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    // The format string is a parameter, so fmt checks it at run time and throws if it is
    // malformed. It needs the number first and the text second; the number is the item's place in
    // this list, counted from 1.
    text +=
        fmt::format(fmt::runtime(label_format), i + 1, truncate_for_prompt(items[i], item_budget));
    text += '\n';
  }
  // Labels and line feeds are not part of the item budgets, so the sum can pass the block: three
  // full ASCII items under "第{}章：" make 3 * (10 + 323 + 1) = 1002 bytes against 1000.
  return truncate_for_prompt(text, block);
}

}  // namespace

// The values take at most 30 + 20 + 300 + 300 = 650 bytes, which leaves 350 under the cap for the
// fixed text. Longer instructions would eat into the closing lines.
std::string build_realtime_prompt(std::string_view book_title, std::string_view book_type,
                                  std::string_view world_snapshot,
                                  std::string_view chapter_summary) {
  return PromptText()
      .line("你是小说世界观分析助手。请从以下章节摘要中提取新出现的世界元素。")
      .line("")
      .book(book_title, book_type)
      .section("---当前卷快照---", world_snapshot, 300)
      .section("---本章摘要---", chapter_summary, 300)
      .lines({"---输出格式---", "[地点] 名称 | 简述", "[势力] 名称 | 简述", "[规则] 名称 | 简述",
              "[任务] 名称 | 简述 | 状态", "", "如无新元素，输出：无新增"})
      .capped(1000);
}

std::string build_summary_prompt(std::string_view book_title, std::string_view book_type,
                                 std::string_view volume_snapshot,
                                 const std::vector<std::string>& chapter_summaries,
                                 std::string_view character_states) {
  // list_block already keeps to 1000 bytes, so the section's equal budget below does not cut a
  // second time. The two numbers should change together, or the smaller one decides.
  const std::string block = list_block(chapter_summaries, "第{}章：{}", 1000, 10);
  return PromptText()
      .lines({"你是小说世界观分析助手。请整合近期章节内容，更新世界观元素和任务状态。",
              "重点关注：新出现的地点、势力变化、规则揭示、任务进展。", ""})
      .book(book_title, book_type)
      .section("---当前卷快照---", volume_snapshot, 500)
      .section("---近期章节摘要---", block, 1000)
      .section("---主要角色状态---", character_states, 300)
      .lines({"---输出格式---", "[地点] 名称 | 描述 | 父级地点", "[势力] 名称 | 描述 | 控制地点",
              "[规则] 名称 | 描述 | 类型", "[物品] 名称 | 描述 | 拥有者",
              "[任务] 名称 | 描述 | 状态 | 关联角色", "", "如无更新，输出：无更新"})
      .capped(2300);
}

std::string build_volume_prompt(std::string_view book_title, std::string_view book_type,
                                std::string_view previous_snapshot,
                                const std::vector<std::string>& volume_summary,
                                std::string_view core_character_arcs) {
  // Ten summaries get 2000 / 10 - 15 = 185 bytes each. An empty list puts "无" in the section
  // instead of leaving it blank.
  const std::string block = list_block(volume_summary, "汇总{}：{}", 2000, 15);
  return PromptText()
      .lines({"你是小说世界观分析助手。请生成本卷的世界观摘要和任务线总结。",
              "本卷摘要将作为后续推算的基准，请确保包含所有重要的世界设定变化。",
              "重点关注：核心地点、主要势力、关键规则、重要物品、主线任务进展。", ""})
      .book(book_title, book_type)
      .section("---上一卷快照---", previous_snapshot, 500)
      .section("---本卷汇总结果---", block, 2000)
      .section("---核心角色弧线---", core_character_arcs, 500)
      .lines({"---输出格式---", "请生成本卷世界观摘要（限500字符内）：",
              "1. 新增地点摘要（~150字符）", "2. 新增势力摘要（~150字符）",
              "3. 主要事件（~100字符）", "4. 角色状态变化（~100字符）"})
      .capped(3700);
}

std::string build_global_prompt(std::string_view book_title, std::string_view book_type,
                                std::string_view global_snapshot,
                                const std::vector<std::string>& volume_snapshots,
                                std::string_view main_quest_status) {
  // Only the five newest volumes (the list is in ascending volume order).
  std::vector<std::string> recent(
      volume_snapshots.size() > 5 ? volume_snapshots.end() - 5 : volume_snapshots.begin(),
      volume_snapshots.end());
  // Five volumes get 1500 / 5 - 10 = 290 bytes each. Labels count within `recent`: of eight
  // volumes the last five are kept and numbered 1 to 5.
  const std::string block = list_block(recent, "卷{}：{}", 1500, 10);
  return PromptText()
      .lines({"你是小说世界观分析助手。请校验跨卷一致性并更新全局快照。",
              "全局快照是整本书世界观的核心摘要，必须保持一致性和准确性。", "重点关注：",
              "- 核心地点是否有矛盾描述", "- 势力关系是否前后一致", "- 世界规则是否被违反",
              "- 主线任务是否合理推进", ""})
      .book(book_title, book_type)
      .section("---当前全局快照---", global_snapshot, 1500)
      .section("---最近卷级快照---", block, 1500)
      .section("---主线任务状态---", main_quest_status, 500)
      .lines({"---输出格式---", "请更新全局快照（限1500字符内）：",
              "1. 世界类型和基本设定（~300字符）", "2. 核心地点（最多5个，~400字符）",
              "3. 核心势力（最多5个，~400字符）", "4. 主角基本信息（~200字符）",
              "5. 核心规则（最多3条，~200字符）", "", "如发现矛盾，请标注：[矛盾] 描述"})
      .capped(4400);
}

}  // namespace penlark::worldview::inference_flow
