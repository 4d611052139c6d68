/*
 * Turns the page's timeline requests into repository calls. For a new event or an edit, the
 * arguments are first gathered into one whole value, so a bad argument ends the command before the
 * store is touched. Creating fills in the generated fields and inserts; editing reads the stored
 * event, lays the given values over it and writes it back. Listing writes the rows straight into
 * the reply.
 */
#include "commands/timeline.h"

#include <fmt/format.h>

#include "commands/storybible_frame.h"
#include "common/uuid.h"
#include "records/timeline.h"
#include "repositories/timeline.h"

namespace penlark::commands::timeline {
namespace {

namespace repo = repositories::analysis;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

using OptText = std::optional<std::string>;

// Leaves id, user_id and created_at unset; create_timeline_event must fill them before the insert.
// The first five arguments are required, the last four may be absent.
Expected<TimelineEvent, std::string> read_new_event(const Args& a) {
  TimelineEvent e;
  e.book_id = PL_TRY(a.get<int64_t>("bookId"));
  e.chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
  e.chapter_index = PL_TRY(a.get<int32_t>("chapterIndex"));
  e.event_type = PL_TRY(a.get<std::string>("eventType"));
  e.description = PL_TRY(a.get<std::string>("description"));
  e.story_time = PL_TRY(a.get<OptText>("storyTime"));
  e.duration_hours = PL_TRY(a.get<std::optional<int32_t>>("durationHours"));
  e.location_id = PL_TRY(a.get<OptText>("locationId"));
  e.affected_characters = PL_TRY(a.get<OptText>("affectedCharacters"));
  return e;
}

// Takes the event by value because it completes it with the generated fields before storing it.
CommandResult create_timeline_event(const CommandContext& ctx, TimelineEvent e) {
  auto path = PL_TRY(ctx.store_path());
  e.id = new_uuid_v4();
  e.user_id = 0;
  e.created_at = storybible::now_text(ctx);
  auto rowid = repo::create_timeline_event(path, e);
  if (!rowid) return fail(with_cause("创建时间线事件失败: ", rowid.error()));
  // The row number and not the uuid in e.id: the update and delete commands take this number as
  // their "id".
  return storybible::integer_reply(*rowid);
}

// A field without a value means the stored one is kept. Chapter, chapter index and event type have
// no place here, so an update cannot change them.
struct EventChanges {
  int64_t row_number = 0;
  OptText description;
  OptText story_time;
  std::optional<int32_t> duration_hours;
  OptText location_id;
  OptText affected_characters;
};

Expected<EventChanges, std::string> read_changes(const Args& a) {
  EventChanges c;
  c.row_number = PL_TRY(a.get<int64_t>("id"));
  c.description = PL_TRY(a.get<OptText>("description"));
  c.story_time = PL_TRY(a.get<OptText>("storyTime"));
  c.duration_hours = PL_TRY(a.get<std::optional<int32_t>>("durationHours"));
  c.location_id = PL_TRY(a.get<OptText>("locationId"));
  c.affected_characters = PL_TRY(a.get<OptText>("affectedCharacters"));
  return c;
}

// Given values replace the stored ones; nothing is cleared. One immediate transaction.
CommandResult update_timeline_event(const CommandContext& ctx, const EventChanges& c) {
  auto path = PL_TRY(ctx.store_path());
  return storybible::in_write_transaction(
      path,
      "查询时间线事件失败: ", "更新时间线事件失败: ", [&](db::Connection& conn) -> CommandResult {
        // Read and write both go through conn, which is what keeps them inside the transaction; a
        // call given the path instead would work outside it.
        auto found = repo::get_timeline_event(conn, c.row_number);
        if (!found) return fail(with_cause("查询时间线事件失败: ", found.error()));
        // Two levels of result: the outer one failing is a query error, the inner one being empty
        // means no such row. Either way the body fails and nothing is committed.
        if (!*found) return fail(fmt::format("时间线事件不存在: {}", c.row_number));
        TimelineEvent e = std::move(**found);
        // Only presence is tested, not content: a given "" replaces the stored text. When
        // storyTime alone is sent, the other four fields are written back as they were read.
        if (c.description) e.description = *c.description;
        if (c.story_time) e.story_time = c.story_time;
        if (c.duration_hours) e.duration_hours = c.duration_hours;
        if (c.location_id) e.location_id = c.location_id;
        if (c.affected_characters) e.affected_characters = c.affected_characters;
        if (auto s = repo::update_timeline_event(conn, e); !s)
          return fail(with_cause("更新时间线事件失败: ", s.error()));
        // Not yet the final answer: the caller commits after this returns, and a failed commit
        // replaces it with the update error.
        return dispatch::answer_null();
      });
}

}  // namespace

std::vector<dispatch::CommandSpec> timeline_commands() {
  using dispatch::Mode;
  return {
      {"get_timeline_events", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return storybible::streamed_list<TimelineEvent>(
             ctx, "查询时间线事件失败: ", [&](const std::string& p, const auto& visit) {
               // Capturing book_id by reference is sound because streamed_list finishes the walk
               // before it returns.
               return repo::each_timeline_event(p, book_id, visit);
             });
       }},
      {"create_timeline_event", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto e = PL_TRY(read_new_event(a));
         return create_timeline_event(ctx, std::move(e));
       }},
      {"update_timeline_event", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto changes = PL_TRY(read_changes(a));
         return update_timeline_event(ctx, changes);
       }},
      {"delete_timeline_event", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto row_number = PL_TRY(a.get<int64_t>("id"));
         return storybible::write_null(ctx, "删除时间线事件失败: ", [&](const std::string& p) {
           return repo::delete_timeline_event(p, row_number);
         });
       }},
  };
}

}  // namespace penlark::commands::timeline
