#include "commands/layer.h"

#include <fmt/format.h>

#include "common/output_line.h"
#include "records/manuscript.h"
#include "repositories/layer_state.h"

namespace penlark::commands::layer {
namespace {

namespace repo = repositories::layer_state;
using dispatch::Args;
using dispatch::CommandContext;
using repositories::QueryStage;
using repositories::StagedError;

// Preparing is worded the same for every query; running or reading it by the query.
std::string staged_text(const StagedError& e, std::string_view run_prefix) {
  return with_cause(e.stage == QueryStage::Prepare ? "准备查询失败: " : run_prefix, e.error);
}

void line(std::string_view text) { out_line(text); }

Expected<db::Connection, std::string> open_store(const CommandContext& ctx) {
  auto path = PL_TRY(ctx.store_path());
  auto conn = db::open_connection(path);
  if (!conn) return fail(with_cause("打开数据库失败: ", conn.error()));
  return std::move(conn).value();
}

}  // namespace

CommandResult get_layer_state(const CommandContext& ctx, int64_t user_id, int64_t chapter_id) {
  line(fmt::format("[DEBUG] get_layer_state 被调用: user_id={}, chapter_id={}", user_id,
                   chapter_id));
  auto conn = PL_TRY(open_store(ctx));
  auto state = repo::find_layer_state(conn, user_id, chapter_id);
  if (!state) {
    if (state.error().stage == QueryStage::Prepare)
      return fail(with_cause("准备查询失败: ", state.error().error));
    line("[ERROR] 查询 LayerState 数据失败: " + state.error().error.text);
    return fail(with_cause("查询 LayerState 数据失败: ", state.error().error));
  }
  if (!*state) {
    line("[DEBUG] 未找到 LayerState 数据");
    return dispatch::answer_null();
  }
  line(fmt::format("[DEBUG] 找到 LayerState 数据: id={}", (*state)->id));
  return dispatch::answer(ordered_json(**state));
}

CommandResult save_layer_state(const CommandContext& ctx, const SaveLayerStateRequest& q) {
  line(fmt::format("[DEBUG] save_layer_state 被调用: chapter_id={}, schema_version={}",
                   q.chapter_id, q.schema_version));
  auto conn = PL_TRY(open_store(ctx));
  auto exists = repo::layer_state_exists(conn, q.user_id, q.chapter_id);
  if (!exists) return fail(staged_text(exists.error(), "查询失败: "));
  if (*exists) {
    line("[DEBUG] 更新现有 LayerState 数据");
    if (auto s = repo::update_layer_state(conn, q); !s)
      return fail(with_cause("更新 LayerState 数据失败: ", s.error()));
    auto id = repo::layer_state_id(conn, q.user_id, q.chapter_id);
    if (!id) return fail(staged_text(id.error(), "获取 ID 失败: "));
    line(fmt::format("[DEBUG] LayerState 数据更新成功: id={}", *id));
    return fmt::format("{}", *id);
  }
  line("[DEBUG] 插入新 LayerState 数据");
  auto id = repo::insert_layer_state(conn, q);
  if (!id) return fail(with_cause("插入 LayerState 数据失败: ", id.error()));
  line(fmt::format("[DEBUG] LayerState 数据插入成功: id={}", *id));
  return fmt::format("{}", *id);
}

CommandResult delete_layer_state(const CommandContext& ctx, int64_t user_id, int64_t chapter_id) {
  line(fmt::format("[DEBUG] delete_layer_state 被调用: user_id={}, chapter_id={}", user_id,
                   chapter_id));
  auto conn = PL_TRY(open_store(ctx));
  if (auto s = repo::delete_layer_state(conn, user_id, chapter_id); !s)
    return fail(with_cause("删除 LayerState 数据失败: ", s.error()));
  line("[DEBUG] LayerState 数据删除成功");
  return dispatch::answer_null();
}

std::vector<dispatch::CommandSpec> layer_commands() {
  using dispatch::Mode;
  return {
      {"get_layer_state", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto user_id = PL_TRY(a.get<int64_t>("userId"));
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         return get_layer_state(ctx, user_id, chapter_id);
       }},
      {"save_layer_state", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto request = PL_TRY(a.get<SaveLayerStateRequest>("request"));
         return save_layer_state(ctx, request);
       }},
      {"delete_layer_state", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto user_id = PL_TRY(a.get<int64_t>("userId"));
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         return delete_layer_state(ctx, user_id, chapter_id);
       }},
  };
}

}  // namespace penlark::commands::layer
