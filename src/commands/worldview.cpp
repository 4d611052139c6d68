#include "commands/worldview.h"

#include "commands/storybible_frame.h"
#include "common/uuid.h"
#include "records/quest.h"
#include "records/world.h"
#include "repositories/quest.h"
#include "repositories/worldview_elements.h"

namespace penlark::commands::worldview {
namespace {

namespace repo = repositories::worldview;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

using OptText = std::optional<std::string>;
using InsertElement = db::DbResult<int64_t> (*)(const std::string&, const WorldviewEntry&);

// A location, rule or item; the reply is its row number in its table.
CommandResult create_element(const CommandContext& ctx, const char* type, InsertElement insert,
                             std::string_view prefix, int64_t book_id, const std::string& name,
                             const OptText& description, int32_t first_chapter_index,
                             int32_t importance) {
  auto path = PL_TRY(ctx.store_path());
  WorldviewEntry e;
  e.id = new_uuid_v4();
  e.user_id = 0;
  e.rowid = 0;
  e.book_id = book_id;
  e.title = name;
  e.type = type;
  e.content = description;
  e.first_chapter_index = first_chapter_index;
  e.importance = importance;
  e.order = 0;
  e.created_at = storybible::now_text(ctx);
  auto rowid = insert(path, e);
  if (!rowid) return fail(with_cause(prefix, rowid.error()));
  return storybible::integer_reply(*rowid);
}

CommandResult create_faction(const CommandContext& ctx, int64_t book_id, const std::string& name,
                             const OptText& description, const OptText& leader,
                             int32_t first_chapter_index, int32_t importance) {
  auto path = PL_TRY(ctx.store_path());
  Faction f{
      .id = new_uuid_v4(),
      .user_id = 0,
      .book_id = book_id,
      .name = name,
      .description = description,
      .leader_character_id = leader,
      .first_chapter_index = first_chapter_index,
      .importance = importance,
      .created_at = storybible::now_text(ctx),
      .updated_at = std::nullopt,
  };
  if (auto s = repo::insert_world_faction(path, f); !s)
    return fail(with_cause("创建势力失败: ", s.error()));
  return storybible::text_reply(f.id);
}

CommandResult get_quests(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  auto list = repo::list_quest_nodes(path, book_id);
  if (!list) return fail("查询任务列表失败: " + list.error());
  return storybible::list_reply(*list);
}

struct QuestArgs {
  int64_t book_id = 0;
  std::string name;
  OptText description;
  std::string status;
  std::string line_type;
  std::vector<std::string> related_character_ids;
  std::vector<std::string> related_element_ids;
  std::vector<std::string> depends_on_ids;
  std::optional<int32_t> start_chapter_index;
  std::optional<int32_t> end_chapter_index;
  int32_t priority = 0;
};

Expected<QuestArgs, std::string> read_quest_args(const Args& a) {
  QuestArgs q;
  q.book_id = PL_TRY(a.get<int64_t>("bookId"));
  q.name = PL_TRY(a.get<std::string>("name"));
  q.description = PL_TRY(a.get<OptText>("description"));
  q.status = PL_TRY(a.get<std::string>("status"));
  q.line_type = PL_TRY(a.get<std::string>("lineType"));
  q.related_character_ids = PL_TRY(a.get<std::vector<std::string>>("relatedCharacterIds"));
  q.related_element_ids = PL_TRY(a.get<std::vector<std::string>>("relatedElementIds"));
  q.depends_on_ids = PL_TRY(a.get<std::vector<std::string>>("dependsOnIds"));
  q.start_chapter_index = PL_TRY(a.get<std::optional<int32_t>>("startChapterIndex"));
  q.end_chapter_index = PL_TRY(a.get<std::optional<int32_t>>("endChapterIndex"));
  q.priority = PL_TRY(a.get<int32_t>("priority"));
  return q;
}

// Unlisted status and line texts are taken leniently: "not_started" and "side".
CommandResult create_quest(const CommandContext& ctx, QuestArgs a) {
  auto path = PL_TRY(ctx.store_path());
  QuestNode q;
  q.id = new_uuid_v4();
  q.user_id = 0;
  q.book_id = a.book_id;
  q.name = std::move(a.name);
  q.description = std::move(a.description);
  q.status = parse_quest_status(a.status);
  q.line_type = parse_quest_line_type(a.line_type);
  q.related_character_ids = std::move(a.related_character_ids);
  q.related_element_ids = std::move(a.related_element_ids);
  q.depends_on_ids = std::move(a.depends_on_ids);
  q.start_chapter_index = a.start_chapter_index;
  q.end_chapter_index = a.end_chapter_index;
  q.volume_index = 1;
  q.priority = a.priority;
  q.data_source = DataSource::User;
  q.created_at = storybible::now_text(ctx);
  if (auto s = repo::insert_quest_node(path, q); !s) return fail("创建任务失败: " + s.error());
  return storybible::text_reply(q.id);
}

std::optional<QuestStatus> exact_quest_status(std::string_view text) {
  for (auto s : {QuestStatus::NotStarted, QuestStatus::InProgress, QuestStatus::Completed,
                 QuestStatus::Skipped}) {
    if (quest_status_text(s) == text) return s;
  }
  return std::nullopt;
}

// The lookup comes before the status test; the read and the write share one transaction.
CommandResult update_quest_status(const CommandContext& ctx, const std::string& id,
                                  const std::string& status) {
  auto path = PL_TRY(ctx.store_path());
  return storybible::in_write_transaction(
      path, "查询任务失败: ", "更新任务状态失败: ", [&](db::Connection& conn) -> CommandResult {
        auto found = repo::get_quest_node(conn, id);
        if (!found) return fail(with_cause("查询任务失败: ", found.error()));
        if (!*found) return fail("任务不存在: " + id);
        auto next = exact_quest_status(status);
        if (!next) return fail("无效的任务状态: " + status);
        QuestNode q = std::move(**found);
        q.status = *next;
        q.updated_at = storybible::now_text(ctx);
        if (auto s = repo::update_quest_node(conn, q); !s)
          return fail("更新任务状态失败: " + s.error());
        return dispatch::answer_null();
      });
}

CommandResult delete_quest(const CommandContext& ctx, const std::string& id) {
  auto path = PL_TRY(ctx.store_path());
  if (auto s = repo::delete_quest_node(path, id); !s) return fail("删除任务失败: " + s.error());
  return dispatch::answer_null();
}

// The argument rows of the three element creations.
dispatch::Body element_body(const char* type, InsertElement insert, const char* prefix) {
  return [=](CommandContext& ctx, const Args& a) -> CommandResult {
    auto book_id = PL_TRY(a.get<int64_t>("bookId"));
    auto name = PL_TRY(a.get<std::string>("name"));
    auto description = PL_TRY(a.get<OptText>("description"));
    auto first = PL_TRY(a.get<int32_t>("firstChapterIndex"));
    auto importance = PL_TRY(a.get<int32_t>("importance"));
    return create_element(ctx, type, insert, prefix, book_id, name, description, first, importance);
  };
}

}  // namespace

std::vector<dispatch::CommandSpec> worldview_commands() {
  using dispatch::Mode;
  InsertElement location = repo::insert_world_location;
  InsertElement rule = repo::insert_world_rule;
  InsertElement item = repo::insert_world_item;
  return {
      {"get_worldview_entries", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return storybible::streamed_list<WorldviewEntryView>(
             ctx, "查询世界观条目失败: ", [&](const std::string& p, const auto& visit) {
               return repo::each_world_entry(p, book_id, visit);
             });
       }},
      {"create_location", Mode::Sync, element_body("location", location, "创建地点失败: ")},
      {"create_rule", Mode::Sync, element_body("rule", rule, "创建规则失败: ")},
      {"create_item", Mode::Sync, element_body("item", item, "创建物品失败: ")},
      {"delete_worldview_entry", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         auto type = PL_TRY(a.get<std::string>("entryType"));
         return storybible::write_null(ctx, "删除条目失败: ", [&](const std::string& p) {
           return repo::delete_world_element(p, id, type);
         });
       }},
      {"get_factions", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return storybible::read_list(ctx, "查询势力失败: ", [&](const std::string& p) {
           return repo::list_factions(p, book_id);
         });
       }},
      {"create_faction", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto name = PL_TRY(a.get<std::string>("name"));
         auto description = PL_TRY(a.get<OptText>("description"));
         auto leader = PL_TRY(a.get<OptText>("leaderCharacterId"));
         auto first = PL_TRY(a.get<int32_t>("firstChapterIndex"));
         auto importance = PL_TRY(a.get<int32_t>("importance"));
         return create_faction(ctx, book_id, name, description, leader, first, importance);
       }},
      {"delete_faction", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         return storybible::write_null(ctx, "删除势力失败: ", [&](const std::string& p) {
           return repo::delete_world_faction(p, id);
         });
       }},
      {"get_quests", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_quests(ctx, book_id);
       }},
      {"create_quest", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto q = PL_TRY(read_quest_args(a));
         return create_quest(ctx, std::move(q));
       }},
      {"update_quest_status", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         auto status = PL_TRY(a.get<std::string>("status"));
         return update_quest_status(ctx, id, status);
       }},
      {"delete_quest", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         return delete_quest(ctx, id);
       }},
  };
}

}  // namespace penlark::commands::worldview
