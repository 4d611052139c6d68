#include "commands/foreshadowing.h"

#include <fmt/format.h>

#include "commands/storybible_frame.h"
#include "common/uuid.h"
#include "records/foreshadowing.h"
#include "repositories/foreshadowing.h"
#include "repositories/foreshadowing_analysis.h"

namespace penlark::commands::foreshadowing {
namespace {

namespace repo = repositories::analysis;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;
using storybible::unless_blank;

using OptText = std::optional<std::string>;

struct NewThread {
  int64_t book_id = 0;
  std::string thread_type;
  std::string title;
  OptText description;
  std::string status;
  int32_t importance = 0;
  OptText trigger_conditions;
  OptText resolution_hints;
  OptText related_characters;
  std::optional<int64_t> chapter_id;
};

Expected<NewThread, std::string> read_new_thread(const Args& a) {
  NewThread t;
  t.book_id = PL_TRY(a.get<int64_t>("bookId"));
  t.thread_type = PL_TRY(a.get<std::string>("threadType"));
  t.title = PL_TRY(a.get<std::string>("title"));
  t.description = PL_TRY(a.get<OptText>("description"));
  t.status = PL_TRY(a.get<std::string>("status"));
  t.importance = PL_TRY(a.get<int32_t>("importance"));
  t.trigger_conditions = PL_TRY(a.get<OptText>("triggerConditions"));
  t.resolution_hints = PL_TRY(a.get<OptText>("resolutionHints"));
  t.related_characters = PL_TRY(a.get<OptText>("relatedCharacters"));
  t.chapter_id = PL_TRY(a.get<std::optional<int64_t>>("chapterId"));
  return t;
}

// A thread is planted in a chapter (the column refers to chapters): the one given, else the
// book's latest.
CommandResult create_foreshadowing(const CommandContext& ctx, const NewThread& t) {
  auto path = PL_TRY(ctx.store_path());
  auto chapter = repo::thread_chapter(path, t.book_id, t.chapter_id);
  if (!chapter) return fail(with_cause("创建伏笔失败: ", chapter.error()));
  if (!*chapter) {
    if (t.chapter_id) return fail(fmt::format("创建伏笔失败: 章节不存在: {}", *t.chapter_id));
    return fail("创建伏笔失败: 该书还没有章节，伏笔需要关联一个章节");
  }
  Foreshadowing f;
  f.id = new_uuid_v4();
  f.user_id = 0;
  f.book_id = t.book_id;
  f.chapter_id = (*chapter)->chapter_id;
  f.chapter_index = (*chapter)->chapter_index;
  f.thread_type = t.thread_type;
  f.title = t.title;
  f.description = t.description;
  f.importance = t.importance;
  f.status = t.status;
  f.related_characters = unless_blank(t.related_characters);
  f.trigger_conditions = unless_blank(t.trigger_conditions);
  f.resolution_hints = unless_blank(t.resolution_hints);
  f.created_at = storybible::now_text(ctx);
  if (auto s = repo::create_foreshadowing(path, f); !s)
    return fail(with_cause("创建伏笔失败: ", s.error()));
  return storybible::text_reply(f.id);
}

struct ThreadChanges {
  std::string id;
  OptText title;
  OptText description;
  OptText thread_type;
  std::optional<int32_t> importance;
  OptText status;
  OptText trigger_conditions;
  OptText resolution_hints;
  OptText related_characters;
  std::optional<int64_t> resolved_chapter_id;
  std::optional<int32_t> resolved_chapter_index;
};

Expected<ThreadChanges, std::string> read_changes(const Args& a) {
  ThreadChanges c;
  c.id = PL_TRY(a.get<std::string>("id"));
  c.title = PL_TRY(a.get<OptText>("title"));
  c.description = PL_TRY(a.get<OptText>("description"));
  c.thread_type = PL_TRY(a.get<OptText>("threadType"));
  c.importance = PL_TRY(a.get<std::optional<int32_t>>("importance"));
  c.status = PL_TRY(a.get<OptText>("status"));
  c.trigger_conditions = PL_TRY(a.get<OptText>("triggerConditions"));
  c.resolution_hints = PL_TRY(a.get<OptText>("resolutionHints"));
  c.related_characters = PL_TRY(a.get<OptText>("relatedCharacters"));
  c.resolved_chapter_id = PL_TRY(a.get<std::optional<int64_t>>("resolvedChapterId"));
  c.resolved_chapter_index = PL_TRY(a.get<std::optional<int32_t>>("resolvedChapterIndex"));
  return c;
}

// A given hint text replaces the stored one; a blank one clears it.
void merge_hint(const OptText& given, OptText& stored) {
  if (given) stored = unless_blank(given);
}

// Only the given arguments change anything; a thread left "resolved" is stamped anew. The
// read and the write share one immediate transaction.
CommandResult update_foreshadowing(const CommandContext& ctx, const ThreadChanges& c) {
  auto path = PL_TRY(ctx.store_path());
  return storybible::in_write_transaction(
      path, "查询伏笔失败: ", "更新伏笔失败: ", [&](db::Connection& conn) -> CommandResult {
        auto found = repo::get_foreshadowing(conn, c.id);
        if (!found) return fail(with_cause("查询伏笔失败: ", found.error()));
        if (!*found) return fail("伏笔不存在: " + c.id);
        Foreshadowing f = std::move(**found);
        if (c.title) f.title = *c.title;
        if (c.description) f.description = c.description;
        if (c.thread_type) f.thread_type = *c.thread_type;
        if (c.status) f.status = *c.status;
        if (c.importance) f.importance = *c.importance;
        if (c.resolved_chapter_id) f.resolved_chapter_id = c.resolved_chapter_id;
        if (c.resolved_chapter_index) f.resolved_chapter_index = c.resolved_chapter_index;
        merge_hint(c.trigger_conditions, f.trigger_conditions);
        merge_hint(c.resolution_hints, f.resolution_hints);
        merge_hint(c.related_characters, f.related_characters);
        if (f.status == "resolved") f.resolved_at = storybible::now_text(ctx);
        if (auto s = repo::update_foreshadowing(conn, f); !s)
          return fail(with_cause("更新伏笔失败: ", s.error()));
        return dispatch::answer_null();
      });
}

CommandResult get_foreshadowing_stats(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  auto stats = repo::get_foreshadowing_stats(path, book_id);
  if (!stats) return fail(with_cause("查询伏笔统计失败: ", stats.error()));
  return to_text(PL_TRY(storybible::to_value(*stats)));
}

// Handed to the reply as the records stand (declared key order).
CommandResult detect_foreshadowing_recovery(const CommandContext& ctx, int64_t chapter_id) {
  auto path = PL_TRY(ctx.store_path());
  auto suggestions = repo::detect_recovery(path, chapter_id, 0);
  if (!suggestions) return fail(with_cause("检测伏笔回收失败: ", suggestions.error()));
  return dispatch::answer(ordered_json(*suggestions));
}

// The thread commands that hand one id to one repository write.
dispatch::Body id_write(const char* prefix,
                        db::DbStatus (*write)(const std::string&, const std::string&)) {
  return [=](CommandContext& ctx, const Args& a) -> CommandResult {
    auto id = PL_TRY(a.get<std::string>("id"));
    return storybible::write_null(ctx, prefix, [&](const std::string& p) { return write(p, id); });
  };
}

// The same for a write that stamps the command's "now".
dispatch::Body stamped_id_write(const char* prefix,
                                db::DbStatus (*write)(const std::string&, const std::string&,
                                                      int64_t)) {
  return [=](CommandContext& ctx, const Args& a) -> CommandResult {
    auto id = PL_TRY(a.get<std::string>("id"));
    return storybible::write_null(ctx, prefix,
                                  [&](const std::string& p) { return write(p, id, ctx.now()); });
  };
}

}  // namespace

std::vector<dispatch::CommandSpec> foreshadowing_commands() {
  using dispatch::Mode;
  return {
      {"get_foreshadowing", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return storybible::streamed_list<Foreshadowing>(
             ctx, "查询伏笔失败: ", [&](const std::string& p, const auto& visit) {
               return repo::each_foreshadowing(p, book_id, visit);
             });
       }},
      {"get_high_priority_foreshadowings", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return storybible::read_list(ctx, "查询高优先级伏笔失败: ", [&](const std::string& p) {
           return repo::list_high_priority_foreshadowings(p, book_id);
         });
       }},
      {"get_foreshadowing_stats", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_foreshadowing_stats(ctx, book_id);
       }},
      {"create_foreshadowing", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto thread = PL_TRY(read_new_thread(a));
         return create_foreshadowing(ctx, thread);
       }},
      {"update_foreshadowing", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto changes = PL_TRY(read_changes(a));
         return update_foreshadowing(ctx, changes);
       }},
      {"delete_foreshadowing", Mode::Sync, id_write("删除伏笔失败: ", &repo::delete_foreshadowing)},
      {"trigger_foreshadowing", Mode::Sync,
       stamped_id_write("触发伏笔失败: ", &repo::trigger_foreshadowing)},
      {"abandon_foreshadowing", Mode::Sync,
       stamped_id_write("放弃伏笔失败: ", &repo::abandon_foreshadowing)},
      {"detect_foreshadowing_recovery", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         return detect_foreshadowing_recovery(ctx, chapter_id);
       }},
  };
}

}  // namespace penlark::commands::foreshadowing
