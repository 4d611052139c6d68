/*
 * Gathers the texts that the four inference layers put in their prompts, reading from the store at
 * the collector's path. Each public function first reads the book for the given user, since that
 * can end the call, then fills its struct from the helpers above it. Most helpers turn a failed or
 * empty read into an empty optional or a fixed phrase, so a new book without snapshots, characters
 * or quests still yields a usable context. No state is kept between calls.
 */
#include "worldview/context_collector.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/unicode_text.h"
#include "repositories/book.h"
#include "repositories/chapter.h"
#include "repositories/character.h"
#include "repositories/character_arc.h"
#include "repositories/worldview.h"
#include "worldview/inference_layer.h"
#include "worldview/prompt_budget.h"

namespace penlark::worldview::inference_flow {
namespace {

namespace wv = repositories::worldview;

struct BookHeading {
  std::string title;
  std::string type;
};

// A failed query and an absent book give different error texts, and either one ends the caller's
// collection. A book without a type name is still accepted, with a fixed word in its place.
Expected<BookHeading, std::string> read_book(const ContextCollector& c, int64_t user_id,
                                             int64_t book_id) {
  auto book = repositories::book::get_book(c.db_path, book_id, user_id);
  if (!book) return fail("获取书籍失败: " + book.error().text);
  if (!*book) return fail("书籍不存在");
  return BookHeading{(*book)->title, (*book)->type_name.value_or("未知类型")};
}

std::string trimmed(const std::string& text) { return std::string(trim_white_space(text)); }

// A failed query and a missing snapshot both come back empty, so each caller chooses its own
// fallback.
std::optional<std::string> latest_global_content(const ContextCollector& c, int64_t book_id) {
  auto g = wv::get_latest_global_snapshot(c.db_path, book_id);
  if (!g || !*g) return std::nullopt;
  return (*g)->content;
}

std::optional<std::string> volume_content(const ContextCollector& c, int64_t book_id,
                                          int32_t volume) {
  auto v = wv::get_volume_snapshot_content(c.db_path, book_id, volume);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Takes the first ten active characters of importance 3 or more in the order the list gives them.
// Nothing is sorted here, so an eleventh match is left out even if its importance is higher.
std::string character_states(const ContextCollector& c, int64_t book_id) {
  auto all = repositories::character::list_characters_by_book(c.db_path, book_id);
  if (!all) return "无角色数据";
  std::string lines;
  int kept = 0;
  for (const auto& ch : *all) {
    if (kept == 10) break;
    if (ch.importance < 3 || !ch.is_active) continue;
    lines += fmt::format("{}({})\n", ch.name, ch.role_type.value_or("未知"));
    ++kept;
  }
  if (kept == 0) return "无主要角色";
  return trimmed(lines);
}

std::string core_character_arcs(const ContextCollector& c, int64_t book_id) {
  auto all = repositories::character::list_characters_by_book(c.db_path, book_id);
  if (!all) return "无角色弧线数据";
  std::string lines;
  int kept = 0;
  for (const auto& ch : *all) {
    if (kept == 5) break;
    if (ch.importance < 4 || !ch.is_active) continue;
    // Counted before the arc is looked up, so a character without an arc still uses one of the
    // five places, and at most five arc queries are made.
    ++kept;
    auto arc = repositories::character::get_latest_arc_snapshot(c.db_path, ch.id);
    if (!arc || !*arc) {
      lines += fmt::format("{}: 无弧线数据\n", ch.name);
      continue;
    }
    lines += fmt::format("{}: {} - {}\n", ch.name, (*arc)->growth_stage.value_or("未知阶段"),
                         (*arc)->arc_summary.value_or("无摘要"));
  }
  if (kept == 0) return "无主要角色弧线";
  return trimmed(lines);
}

std::string joined_names(const std::vector<WorldElement>& elements, WorldElementKind kind) {
  std::string out;
  for (const auto& e : elements) {
    if (e.kind != kind) continue;
    if (!out.empty()) out += ", ";
    out += e.name;
  }
  return out;
}

std::vector<std::string> volume_summary(const ContextCollector& c, int64_t book_id,
                                        int32_t volume) {
  std::vector<std::string> lines;
  auto elements = wv::list_elements_by_volume(c.db_path, book_id, volume);
  struct Label {
    WorldElementKind kind;
    const char* label;
  };
  for (auto [kind, label] :
       {Label{WorldElementKind::Location, "地点: "}, Label{WorldElementKind::Faction, "势力: "},
        Label{WorldElementKind::Rule, "规则: "}}) {
    // A kind without elements adds no line, so no label stands without names after it.
    auto names = joined_names(elements, kind);
    if (!names.empty()) lines.push_back(label + names);
  }
  auto quests = wv::list_quest_nodes_by_volume(c.db_path, book_id, volume);
  // A failed quest read is treated like a volume without quests: the line is left out, and the
  // fixed text below appears only when the element lines are missing too.
  if (quests && !quests->empty()) {
    std::string line = "任务: ";
    for (std::size_t i = 0; i < quests->size(); ++i) {
      const auto& q = (*quests)[i];
      if (i > 0) line += ", ";
      line += fmt::format("{}({})", q.name, quest_status_text(q.status));
    }
    lines.push_back(std::move(line));
  }
  if (lines.empty()) lines.emplace_back("暂无汇总数据");
  return lines;
}

std::string main_quest_status(const ContextCollector& c, int64_t book_id) {
  auto quests = wv::list_quest_nodes_by_line_type(c.db_path, book_id, QuestLineType::Main);
  if (!quests) return "无主线任务数据";
  if (quests->empty()) return "暂无主线任务";
  // The counts cover the whole list, while the loop further down names at most five quests in
  // progress: with eight in progress the text says 8 and lists five.
  int not_started = 0, in_progress = 0, completed = 0;
  for (const auto& q : *quests) {
    if (q.status == QuestStatus::NotStarted) ++not_started;
    if (q.status == QuestStatus::InProgress) ++in_progress;
    if (q.status == QuestStatus::Completed) ++completed;
  }
  std::string text = fmt::format("主线任务统计: 未开始{}个, 进行中{}个, 已完成{}个\n", not_started,
                                 in_progress, completed);
  int shown = 0;
  for (const auto& q : *quests) {
    if (shown == 5) break;
    if (q.status != QuestStatus::InProgress) continue;
    text += fmt::format("- {}: {}\n", q.name, q.description.value_or("无描述"));
    ++shown;
  }
  return trimmed(text);
}

}  // namespace

Expected<RealtimeContext, std::string> collect_realtime_context(const ContextCollector& c,
                                                                int64_t user_id, int64_t book_id,
                                                                int32_t chapter_index) {
  auto book = PL_TRY(read_book(c, user_id, book_id));
  auto snapshot = volume_content(c, book_id, volume_of(chapter_index));
  // The chapter's own volume comes first, then the latest global snapshot; the fixed text is used
  // only when both are missing.
  if (!snapshot) snapshot = latest_global_content(c, book_id);
  return RealtimeContext{std::move(book.title), std::move(book.type),
                         snapshot.value_or("暂无世界观快照")};
}

Expected<SummaryContext, std::string> collect_summary_context(const ContextCollector& c,
                                                              int64_t user_id, int64_t book_id,
                                                              int32_t range_start,
                                                              int32_t range_end) {
  auto book = PL_TRY(read_book(c, user_id, book_id));
  auto chapters = repositories::chapter::list_chapters_by_book(c.db_path, book_id);
  if (!chapters) return fail("获取章节列表失败: " + chapters.error().text);
  std::vector<std::string> summaries;
  // Positions count from 1: the range 11 to 20 gives skip 10 and take 10, so indices 10 to 19.
  // Widening to 64 bits before the arithmetic keeps extreme bounds from overflowing, and a
  // reversed range takes nothing.
  const int64_t skip = std::max<int64_t>(0, int64_t{range_start} - 1);
  const int64_t take = std::max<int64_t>(0, int64_t{range_end} - range_start + 1);
  // A range that runs past the end of the list stops at the last chapter and is not an error.
  for (int64_t i = skip; i < static_cast<int64_t>(chapters->size()) && i < skip + take; ++i) {
    const auto& ch = (*chapters)[static_cast<std::size_t>(i)];
    // An empty summary counts as none, and shortened chapter text stands in for it.
    std::string text =
        ch.summary && !ch.summary->empty() ? *ch.summary : truncate_for_prompt(ch.content, 100);
    summaries.push_back(fmt::format("{}: {}", ch.title, text));
  }
  return SummaryContext{std::move(book.title), std::move(book.type),
                        volume_content(c, book_id, volume_of(range_end)).value_or("暂无卷级快照"),
                        std::move(summaries), character_states(c, book_id)};
}

Expected<VolumeContext, std::string> collect_volume_context(const ContextCollector& c,
                                                            int64_t user_id, int64_t book_id,
                                                            int32_t volume_index) {
  auto book = PL_TRY(read_book(c, user_id, book_id));
  // Volume 0 has no predecessor, so the global snapshot stands in. Volume 3 reads the snapshot of
  // volume 2 and does not fall back to the global one.
  std::string previous =
      volume_index <= 0 ? latest_global_content(c, book_id).value_or("暂无快照")
                        : volume_content(c, book_id, volume_index - 1).value_or("暂无上一卷快照");
  return VolumeContext{std::move(book.title), std::move(book.type), std::move(previous),
                       volume_summary(c, book_id, volume_index), core_character_arcs(c, book_id)};
}

Expected<GlobalContext, std::string> collect_global_context(const ContextCollector& c,
                                                            int64_t user_id, int64_t book_id) {
  auto book = PL_TRY(read_book(c, user_id, book_id));
  // A failed read of the volume snapshots becomes an empty list below, so the global layer still
  // runs.
  auto volumes = repositories::worldview::list_volume_snapshot_contents(c.db_path, book_id);
  return GlobalContext{std::move(book.title), std::move(book.type),
                       latest_global_content(c, book_id).value_or("暂无全局快照"),
                       volumes ? std::move(*volumes) : std::vector<std::string>{},
                       main_quest_status(c, book_id)};
}

}  // namespace penlark::worldview::inference_flow
