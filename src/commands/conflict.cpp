#include "commands/conflict.h"

#include <array>

#include "commands/storybible_frame.h"
#include "records/conflict.h"
#include "repositories/conflict.h"

namespace penlark::commands::conflict {
namespace {

namespace repo = repositories::conflict;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

// The repository's result written straight as the reply, in declared key order.
template <class T>
CommandResult reply_of(const T& value) {
  return dispatch::answer(ordered_json(value));
}
template <class T>
CommandResult reply_of(const std::vector<T>& records) {
  return storybible::list_reply<ordered_json>(records);
}

template <class F>
CommandResult written(const CommandContext& ctx, std::string_view prefix, F&& call) {
  auto path = PL_TRY(ctx.store_path());
  auto r = call(path);
  if (!r) return fail(with_cause(prefix, r.error()));
  return reply_of(*r);
}

// A key, its label and the label again.
using Option = std::array<const char*, 2>;

CommandResult option_list(const std::array<Option, 3>& options) {
  json out = json::array();
  for (const auto& [key, label] : options) out.push_back(json::array({key, label, label}));
  return to_text(out);
}

dispatch::Body status_change(const char* prefix, const char* status) {
  return [=](CommandContext& ctx, const Args& a) -> CommandResult {
    auto id = PL_TRY(a.get<int64_t>("id"));
    return storybible::write_null(ctx, prefix, [&](const std::string& p) {
      return repo::set_conflict_status(p, id, status, ctx.now());
    });
  };
}

}  // namespace

std::vector<dispatch::CommandSpec> conflict_commands() {
  using dispatch::Mode;
  return {
      {"get_conflicts", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto status = PL_TRY(a.get<std::optional<std::string>>("status"));
         return storybible::streamed_list<ConflictRecord>(
             ctx, "获取冲突记录失败: ", [&](const std::string& p, const auto& visit) {
               return repo::each_conflict_of_book(p, book_id, status, visit);
             });
       }},
      {"get_chapter_conflicts", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         return written(ctx, "获取章节冲突失败: ", [&](const std::string& p) {
           return repo::list_conflicts_by_chapter(p, chapter_id);
         });
       }},
      {"update_conflict_status", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         auto status = PL_TRY(a.get<std::string>("status"));
         return storybible::write_null(ctx, "更新冲突状态失败: ", [&](const std::string& p) {
           return repo::set_conflict_status(p, id, status, ctx.now());
         });
       }},
      {"resolve_conflict", Mode::Async, status_change("标记冲突已解决失败: ", "resolved")},
      {"ignore_conflict", Mode::Async, status_change("标记冲突已忽略失败: ", "ignored")},
      {"delete_conflict", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return storybible::write_null(ctx, "删除冲突记录失败: ", [&](const std::string& p) {
           return repo::delete_conflict(p, id);
         });
       }},
      {"create_conflict", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto request = PL_TRY(a.get<CreateConflictRequest>("request"));
         return written(ctx, "创建冲突记录失败: ", [&](const std::string& p) {
           return repo::insert_conflict(p, std::move(request), ctx.now());
         });
       }},
      {"batch_create_conflicts", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto requests = PL_TRY(a.get<std::vector<CreateConflictRequest>>("requests"));
         return written(ctx, "批量创建冲突记录失败: ", [&](const std::string& p) {
           return repo::batch_insert_conflicts(p, std::move(requests), ctx.now());
         });
       }},
      {"cleanup_resolved_conflicts", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto days = PL_TRY(a.get<int32_t>("days"));
         return written(ctx, "清理冲突记录失败: ", [&](const std::string& p) {
           return repo::purge_resolved_conflicts(p, days, ctx.now());
         });
       }},
      {"get_conflict_types", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult {
         return option_list({{{"character_consistency", "角色一致性"},
                              {"world_rules", "世界规则"},
                              {"timeline_coherence", "时间线连贯性"}}});
       }},
      {"get_severity_levels", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult {
         return option_list({{{"critical", "严重"}, {"major", "重要"}, {"minor", "轻微"}}});
       }},
      {"get_conflict_statuses", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult {
         return option_list(
             {{{"pending", "待处理"}, {"resolved", "已解决"}, {"ignored", "已忽略"}}});
       }},
  };
}

}  // namespace penlark::commands::conflict
