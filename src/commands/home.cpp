#include "commands/home.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/output_line.h"
#include "records/manuscript.h"
#include "repositories/home.h"

namespace penlark::commands::home {
namespace {

using dispatch::Args;
using dispatch::CommandContext;
using repositories::QueryStage;

void line(std::string_view text) { out_line(text); }

// Logged as an "[ERROR] " line, then answered.
CommandResult failure(std::string text) {
  line("[ERROR] " + text);
  return fail(std::move(text));
}

// The path inside double quotes with each backslash doubled; a quote inside stays as it is.
std::string quoted_path(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

CommandResult get_recent_writings(const CommandContext& ctx, std::optional<int32_t> limit) {
  line(fmt::format("[DEBUG] get_recent_writings 被调用: limit={}",
                   limit ? fmt::format("Some({})", *limit) : std::string("None")));
  int64_t effective = limit ? std::min<int64_t>(*limit, 50) : 10;
  auto path = ctx.store_path();
  if (!path) return failure(std::move(path).error());
  line("[DEBUG] 数据库路径: " + quoted_path(*path));
  auto conn = db::open_connection(*path);
  if (!conn) return failure("打开数据库失败: " + conn.error().text);
  auto rows = repositories::home::list_recent_writings(*conn, effective);
  if (!rows) {
    const auto& e = rows.error();
    switch (e.stage) {
      case QueryStage::Prepare:
        return failure("准备查询失败: " + e.error.text);
      case QueryStage::Bind:
        return failure("查询近期写作失败: " + e.error.text);
      default:
        return failure("解析近期写作数据失败: " + e.error.text);
    }
  }
  line(fmt::format("[DEBUG] 查询返回 {} 条近期写作记录", rows->size()));
  return dispatch::answer(ordered_json(*rows));
}

std::vector<dispatch::CommandSpec> home_commands() {
  return {
      {"get_recent_writings", dispatch::Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto limit = PL_TRY(a.get<std::optional<int32_t>>("limit"));
         return get_recent_writings(ctx, limit);
       }},
  };
}

}  // namespace penlark::commands::home
