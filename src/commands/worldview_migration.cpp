// Copies one book's rows of the earlier schema's worldview table into the element tables.
#include <fmt/format.h>

#include "commands/storybible_frame.h"
#include "commands/worldview.h"
#include "common/time_text.h"
#include "records/world.h"
#include "repositories/legacy_worldview.h"
#include "repositories/worldview_elements.h"

namespace penlark::commands::worldview {
namespace {

namespace repo = repositories::worldview;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;
using repositories::QueryStage;

// A legacy time in the record pattern, written again the same way; any other text becomes
// the time of the migration.
std::string creation_time(const std::string& legacy) {
  return format_unix_timestamp(datetime_text_to_unix(legacy));
}

WorldviewEntry element_of(const LegacyWorldviewEntry& row, const char* type) {
  WorldviewEntry e;
  e.id = row.id;
  e.user_id = row.user_id;
  e.rowid = 0;
  e.book_id = row.book_id;
  e.title = row.name;
  e.type = type;
  e.content = row.description;
  e.first_chapter_index = row.first_chapter_index;
  e.importance = row.importance;
  e.order = 0;
  e.created_at = creation_time(row.created_at);
  return e;
}

Faction faction_of(const LegacyWorldviewEntry& row) {
  return Faction{
      .id = row.id,
      .user_id = row.user_id,
      .book_id = row.book_id,
      .name = row.name,
      .description = row.description,
      .leader_character_id = std::nullopt,
      .first_chapter_index = row.first_chapter_index,
      .importance = row.importance,
      .created_at = creation_time(row.created_at),
      .updated_at = std::nullopt,
  };
}

// Inserts the row into the table of its kind and counts it.
db::DbStatus copy_row(db::Connection& conn, const LegacyWorldviewEntry& row,
                      WorldviewMigrationResult& counts) {
  auto kind = repo::legacy_entry_type_to_kind(row.entry_type);
  if (kind == "location") {
    PL_TRY(repo::insert_world_location(conn, element_of(row, "location")));
    ++counts.location_count;
  } else if (kind == "faction") {
    PL_CHECK(repo::insert_world_faction(conn, faction_of(row)));
    ++counts.faction_count;
  } else if (kind == "item") {
    PL_TRY(repo::insert_world_item(conn, element_of(row, "item")));
    ++counts.item_count;
  } else {
    PL_TRY(repo::insert_world_rule(conn, element_of(row, "rule")));
    ++counts.rule_count;
  }
  return {};
}

// The legacy table is read whole first, then copied in one transaction: a failed insert
// (a second run meets the ids it copied before) leaves the element tables as they were, so
// a rerun after mending the cause completes. Its answer is the database error alone.
CommandResult migrate_worldview_data(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  auto conn = db::open_connection(path);
  if (!conn) return fail(with_cause("打开数据库失败: ", conn.error()));

  auto present = repo::legacy_table_present(*conn);
  if (!present) return fail(with_cause("准备检查表结构失败: ", present.error()));
  WorldviewMigrationResult result;
  if (!*present) {
    result.message = "无需迁移，数据库已使用新结构";
    return dispatch::answer(ordered_json(result));
  }

  auto rows = repo::list_legacy_entries(*conn, book_id);
  if (!rows) {
    const auto& e = rows.error();
    const char* prefix = e.stage == QueryStage::Prepare ? "准备查询旧数据失败: "
                         : e.stage == QueryStage::Bind  ? "查询旧数据失败: "
                                                        : "解析旧数据失败: ";
    return fail(with_cause(prefix, e.error));
  }

  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  if (!tx) return fail(tx.error().text);
  for (const auto& row : *rows) {
    if (auto s = copy_row(*conn, row, result); !s) return fail(s.error().text);
  }
  if (auto done = tx->commit(); !done) return fail(done.error().text);

  result.message =
      fmt::format("迁移完成：地点 {} 条，势力 {} 条，规则 {} 条，物品 {} 条", result.location_count,
                  result.faction_count, result.rule_count, result.item_count);
  return dispatch::answer(ordered_json(result));
}

}  // namespace

std::vector<dispatch::CommandSpec> worldview_migration_commands() {
  return {
      {"migrate_worldview_data", dispatch::Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return migrate_worldview_data(ctx, book_id);
       }},
  };
}

}  // namespace penlark::commands::worldview
