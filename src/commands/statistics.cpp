#include "commands/statistics.h"

#include "commands/storybible_frame.h"
#include "repositories/analysis.h"

namespace penlark::commands::statistics {
namespace {

namespace repo = repositories::analysis;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

CommandResult get_writing_stats(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  auto stats = repo::get_writing_stats(path, book_id, ctx.now());
  if (!stats) return fail(with_cause("查询写作统计失败: ", stats.error()));
  return to_text(PL_TRY(storybible::to_value(*stats)));
}

}  // namespace

std::vector<dispatch::CommandSpec> statistics_commands() {
  using dispatch::Mode;
  return {
      {"get_writing_stats", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_writing_stats(ctx, book_id);
       }},
      {"get_writing_speed_data", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto days = PL_TRY(a.get<int64_t>("days"));
         return storybible::read_list(ctx, "查询写作速度数据失败: ", [&](const std::string& p) {
           return repo::get_writing_speed(p, book_id, days);
         });
       }},
      {"get_character_frequency", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto user_id = PL_TRY(a.get<int64_t>("userId"));
         return storybible::read_list(ctx, "查询角色频率失败: ", [&](const std::string& p) {
           return repo::get_character_frequency(p, book_id, user_id);
         });
       }},
  };
}

}  // namespace penlark::commands::statistics
