#include "commands/plot_guide.h"

#include <array>

#include "repositories/plot_guide.h"

namespace penlark::commands::plot_guide {
namespace {

namespace repo = repositories::plot_guide;
using dispatch::Args;
using dispatch::CommandContext;

CommandResult optional_guide(const db::DbResult<std::optional<PlotGuide>>& g) {
  if (!g) return fail(with_cause("查询情节引导失败: ", g.error()));
  if (!*g) return dispatch::answer_null();
  return dispatch::answer(ordered_json(**g));
}

// Compact array text, or none for an absent or empty list.
std::optional<std::string> list_text(const std::optional<std::vector<std::string>>& items) {
  if (!items || items->empty()) return std::nullopt;
  return to_text(json(*items));
}

struct IntentType {
  const char* id;
  const char* name;
  const char* description;
};

constexpr std::array<IntentType, 9> kIntentTypes = {{
    {"introduction", "开篇引入", "介绍背景、设定和人物"},
    {"rising_action", "情节发展", "推动故事向前发展"},
    {"conflict", "冲突升级", "加剧矛盾和冲突"},
    {"climax", "高潮爆发", "故事的最高潮"},
    {"falling_action", "缓和回落", "冲突后的处理"},
    {"resolution", "结局收尾", "给出故事结局"},
    {"transition", "过渡转折", "场景或情节转换"},
    {"character_development", "角色发展", "深化角色形象"},
    {"world_building", "世界观构建", "扩展故事世界观"},
}};

}  // namespace

CommandResult get_plot_guide(const CommandContext& ctx, int64_t chapter_id) {
  auto path = PL_TRY(ctx.store_path());
  return optional_guide(repo::get_plot_guide_by_chapter(path, chapter_id, 0));
}

CommandResult get_unapplied_plot_guide(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  return optional_guide(repo::get_unapplied_plot_guide(path, book_id, 0));
}

CommandResult get_plot_guides_by_book(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  auto guides = repo::list_plot_guides_by_book(path, book_id, 0);
  if (!guides) return fail(with_cause("查询情节引导列表失败: ", guides.error()));
  return dispatch::answer(ordered_json(*guides));
}

CommandResult save_plot_guide(const CommandContext& ctx, const SavePlotGuideRequest& q) {
  auto path = PL_TRY(ctx.store_path());
  PlotGuide guide{
      .id = 0,
      .book_id = q.book_id,
      .chapter_id = q.chapter_id,
      .intent_type = q.intent_type,
      .plot_direction = q.plot_direction,
      .must_include = list_text(q.must_include),
      .must_avoid = list_text(q.must_avoid),
      .emotion_curve_start = q.emotion_curve_start,
      .emotion_curve_end = q.emotion_curve_end,
      .is_applied = false,
      .created_at = 0,
      .updated_at = 0,
      .user_id = 0,
  };
  auto stored = repo::save_plot_guide(path, guide);
  if (!stored) return fail(with_cause("保存情节引导失败: ", stored.error()));
  return dispatch::answer(ordered_json(*stored));
}

CommandResult mark_plot_guide_applied(const CommandContext& ctx, int64_t id) {
  auto path = PL_TRY(ctx.store_path());
  if (auto s = repo::mark_plot_guide_applied(path, id, 0); !s)
    return fail(with_cause("标记情节引导失败: ", s.error()));
  return dispatch::answer_null();
}

CommandResult delete_plot_guide(const CommandContext& ctx, int64_t id) {
  auto path = PL_TRY(ctx.store_path());
  auto conn = db::open_connection(path);
  if (!conn) return fail(with_cause("连接数据库失败: ", conn.error()));
  if (auto s = repo::delete_plot_guide(*conn, id); !s)
    return fail(with_cause("删除情节引导失败: ", s.error()));
  return dispatch::answer_null();
}

CommandResult get_intent_types() {
  json list = json::array();
  for (const auto& t : kIntentTypes) list.push_back(json::array({t.id, t.name, t.description}));
  return dispatch::answer(list);
}

std::vector<PlotSuggestion> suggest_plot_directions(int64_t /*book_id*/, int64_t chapter_index,
                                                    const std::optional<std::string>& summary) {
  std::vector<PlotSuggestion> out;
  if (chapter_index < 4) {
    out.push_back({"setup_world", "世界铺陈", "通过环境描写和背景介绍，构建故事的世界观基础",
                   "introduction", 2});
    out.push_back({"introduce_protagonist", "主角登场", "展现主角的性格特点、动机和初始状态",
                   "character_development", 1});
  } else if (chapter_index <= 10) {
    out.push_back(
        {"build_conflict", "矛盾酝酿", "逐步引入冲突元素，为后续高潮做铺垫", "rising_action", 3});
    out.push_back({"deepen_characters", "角色深化", "通过事件展现角色的深层特质和内心世界",
                   "character_development", 0});
  } else {
    out.push_back({"climax_approach", "高潮逼近", "推动情节向主要冲突的爆发点发展", "climax", 5});
    out.push_back(
        {"reveal_twist", "转折揭示", "揭示隐藏的真相或意想不到的转折", "twist_reveal", -3});
  }
  if (summary &&
      (summary->find("战斗") != std::string::npos || summary->find("冲突") != std::string::npos)) {
    out.push_back({"aftermath", "冲突后处理", "描写冲突后的余波和影响", "falling_action", -2});
  }
  return out;
}

std::vector<dispatch::CommandSpec> plot_guide_commands() {
  using dispatch::Mode;
  return {
      {"get_plot_guide", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         return get_plot_guide(ctx, chapter_id);
       }},
      {"get_unapplied_plot_guide", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_unapplied_plot_guide(ctx, book_id);
       }},
      {"get_plot_guides_by_book", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_plot_guides_by_book(ctx, book_id);
       }},
      {"save_plot_guide", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto request = PL_TRY(a.get<SavePlotGuideRequest>("request"));
         return save_plot_guide(ctx, request);
       }},
      {"mark_plot_guide_applied", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return mark_plot_guide_applied(ctx, id);
       }},
      {"delete_plot_guide", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return delete_plot_guide(ctx, id);
       }},
      {"get_intent_types", Mode::Sync,
       [](CommandContext&, const Args&) -> CommandResult { return get_intent_types(); }},
      {"suggest_plot_directions", Mode::Sync,
       [](CommandContext&, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto chapter_index = PL_TRY(a.get<int64_t>("chapterIndex"));
         auto summary = PL_TRY(a.get<std::optional<std::string>>("previousSummary"));
         return dispatch::answer(
             ordered_json(suggest_plot_directions(book_id, chapter_index, summary)));
       }},
  };
}

}  // namespace penlark::commands::plot_guide
