// Arc snapshots, presence logs, states, aliases and relationships of a character.
#include <type_traits>

#include "commands/character.h"
#include "commands/storybible_frame.h"
#include "common/uuid.h"
#include "records/character_extraction.h"
#include "records/character_requests.h"
#include "repositories/character_alias.h"
#include "repositories/character_arc.h"
#include "repositories/character_state.h"
#include "repositories/presence.h"
#include "repositories/relationship.h"

namespace penlark::commands::character {
namespace {

namespace repo = repositories::character;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

using OptText = std::optional<std::string>;

// The creates: a new id and time, one write, the id as the reply. A write that keeps a row
// already stored answers that row's id instead.
template <class Build, class Insert>
CommandResult create_with(const CommandContext& ctx, std::string_view prefix, Build&& build,
                          Insert&& insert) {
  // The path is resolved first, so a store that can't be located fails before an id is made or a
  // record built.
  auto path = PL_TRY(ctx.store_path());
  // The id and time are handed to build by value, so each builder can move them into its record.
  auto record = build(new_uuid_v4(), storybible::now_text(ctx));
  auto written = insert(path, record);
  if (!written) return fail(with_cause(prefix, written.error()));
  // The insert's result type picks the reply. With no value in it, the new id was used and is
  // answered. With a value, that value is the id of the row that now holds the data: if the new id
  // is B but the data already sits in row A, the reply is A. The choice has to be made at compile
  // time, since a result without a value can't be dereferenced to a string.
  if constexpr (std::is_void_v<typename decltype(written)::value_type>)
    return storybible::text_reply(record.id);
  else
    return storybible::text_reply(*written);
}

CommandResult create_arc_snapshot(const CommandContext& ctx, const CreateArcSnapshotRequest& q) {
  // The request is captured by reference in the builder, which holds because create_with calls it
  // before returning. The second lambda adapts the repository function to the path-and-record call
  // create_with makes.
  return create_with(
      ctx, "创建角色弧线快照失败: ",
      [&](std::string id, std::string now) {
        return CharacterArcSnapshot{
            .id = std::move(id),
            .user_id = 0,
            .book_id = q.book_id,
            .character_id = q.character_id,
            .chapter_index = q.chapter_index,
            .arc_summary = q.arc_summary,
            .growth_stage = q.growth_stage,
            .unresolved_conflict = q.unresolved_conflict,
            .created_at = std::move(now),
        };
      },
      [](const std::string& path, const CharacterArcSnapshot& s) {
        return repo::create_arc_snapshot(path, s);
      });
}

CommandResult create_presence_log(const CommandContext& ctx, const CreatePresenceLogRequest& q) {
  // Every call builds a log with a new id. Clearing the logs of an earlier save is not done here
  // but by the separate delete_chapter_presence_logs command.
  return create_with(
      ctx, "创建角色出场日志失败: ",
      [&](std::string id, std::string now) {
        return CharacterPresenceLog{
            .id = std::move(id),
            .user_id = 0,
            .book_id = q.book_id,
            .character_id = q.character_id,
            .chapter_id = q.chapter_id,
            .chapter_index = q.chapter_index,
            .presence_type = q.presence_type,
            .action_summary = q.action_summary,
            .location = q.location,
            .target_character_id = q.target_character_id,
            .created_at = std::move(now),
        };
      },
      [](const std::string& path, const CharacterPresenceLog& log) {
        return repo::create_presence_log(path, log);
      });
}

// An alias the character already has is not stored twice: a chapter saved again names the
// same aliases again.
CommandResult create_character_alias(const CommandContext& ctx,
                                     const CreateCharacterAliasRequest& q) {
  return create_with(
      ctx, "创建角色别名失败: ",
      [&](std::string id, std::string now) {
        // This id is only a candidate. When the character already has the alias, the reply is the
        // stored row's id and this one is dropped.
        return CharacterAlias{
            .id = std::move(id),
            .user_id = 0,
            .book_id = q.book_id,
            .character_id = q.character_id,
            .alias = q.alias,
            .alias_type = q.alias_type,
            .created_at = std::move(now),
        };
      },
      [](const std::string& path, const CharacterAlias& a) { return repo::add_alias(path, a); });
}

// One relation per ordered pair of characters in a book: telling it again (a chapter saved
// again, a later chapter) updates the stored one.
CommandResult create_character_relationship(const CommandContext& ctx,
                                            const CreateRelationshipRequest& q) {
  return create_with(
      ctx, "创建关系失败: ",
      [&](std::string id, std::string now) {
        // The pair is ordered, so A to B and B to A are two relations, each with its own type and
        // trust level. As with aliases, the new id goes unused when the pair is already stored;
        // the reply then names the existing row.
        return CharacterRelationship{
            .id = std::move(id),
            .user_id = 0,
            .book_id = q.book_id,
            .from_character_id = q.from_character_id,
            .to_character_id = q.to_character_id,
            .relation_type = q.relation_type,
            .trust_level = q.trust_level,
            .description = q.description,
            .source_chapter_id = q.source_chapter_id,
            .source_chapter_index = q.source_chapter_index,
            .updated_at = std::move(now),
        };
      },
      [](const std::string& path, const CharacterRelationship& r) {
        return repo::save_relationship(path, r);
      });
}

// The state a save or an update request gives, in the book it belongs to, stamped now.
template <class Request>
CharacterState state_of(const Request& q, int64_t book_id, const CommandContext& ctx) {
  // A template because the save and update requests are different types with the same field names.
  // The book id is a separate parameter since its source differs: a save takes it from the
  // request, an update from the stored row. The fields are copied as they are, with no merging
  // into an earlier state.
  return CharacterState{
      .character_id = q.character_id,
      .user_id = 0,
      .book_id = book_id,
      .physical_state = q.physical_state,
      .mental_state = q.mental_state,
      .motivation = q.motivation,
      .last_location = q.last_location,
      .source_chapter_id = q.source_chapter_id,
      .source_chapter_index = q.source_chapter_index,
      .updated_at = storybible::now_text(ctx),
  };
}

CommandResult save_character_state(const CommandContext& ctx, const SaveCharacterStateRequest& q) {
  auto path = PL_TRY(ctx.store_path());
  // Writes without looking for an earlier state, so this also serves a character that has none;
  // update_character_state insists on one.
  if (auto r = repo::save_character_state(path, state_of(q, q.book_id, ctx)); !r)
    return fail(with_cause("保存角色状态失败: ", r.error()));
  return dispatch::answer_null();
}

// The request's texts replace the stored ones whole (absent ones become null); the read
// and the write share one immediate transaction.
CommandResult update_character_state(const CommandContext& ctx,
                                     const UpdateCharacterStateRequest& q) {
  auto path = PL_TRY(ctx.store_path());
  // The lambda must use the connection it is given. The repository also has overloads that take a
  // path, but a call through those would not be part of this transaction.
  return storybible::in_write_transaction(
      path, "查询角色状态失败: ", "更新角色状态失败: ", [&](db::Connection& conn) -> CommandResult {
        // The read serves two ends: it proves that a state exists, and it supplies the book id for
        // the new one.
        auto found = repo::get_character_state(conn, q.character_id);
        if (!found) return fail(with_cause("查询角色状态失败: ", found.error()));
        // An update never creates a state; a character without one gets this error and nothing is
        // written.
        if (!*found) return fail("角色状态不存在: " + q.character_id);
        // The same repository operation as in save_character_state, here on the transaction's
        // connection, so the whole state is written and stamped with the current time.
        if (auto r = repo::save_character_state(conn, state_of(q, (*found)->book_id, ctx)); !r)
          return fail(with_cause("更新角色状态失败: ", r.error()));
        return dispatch::answer_null();
      });
}

CommandResult update_character_relationship(const CommandContext& ctx,
                                            const UpdateRelationshipRequest& q) {
  auto path = PL_TRY(ctx.store_path());
  // An immediate transaction takes the write lock at its start, so no other writer can change the
  // relation between the read and the write. Without that, the write below could put back old
  // values over a newer change.
  return storybible::in_write_transaction(
      path, "查询关系失败: ", "更新关系失败: ", [&](db::Connection& conn) -> CommandResult {
        auto found = repo::get_relationship(conn, q.id);
        if (!found) return fail(with_cause("查询关系失败: ", found.error()));
        // Returned from inside the transaction, before any write has been made.
        if (!*found) return fail("关系不存在: " + q.id);
        // Starts from the stored relation, so the two characters, the book and the source chapter
        // stay as they were; the request can't move a relation to another pair.
        CharacterRelationship rel = std::move(**found);
        // Type, trust level and description are assigned as the request gives them, without the
        // "only when present" test that a character update applies.
        rel.relation_type = q.relation_type;
        rel.trust_level = q.trust_level;
        rel.description = q.description;
        rel.updated_at = storybible::now_text(ctx);
        if (auto r = repo::update_relationship(conn, rel); !r)
          return fail(with_cause("更新关系失败: ", r.error()));
        return dispatch::answer_null();
      });
}

// Adapts a function taking a whole request struct to the shape the command table needs. T is
// deduced from the function's signature, so an entry names only the function. That works for
// functions with exactly these parameters and this return type, and an overloaded name would need
// a cast.
template <class T>
auto request_body(CommandResult (*body)(const CommandContext&, const T&)) {
  // The function pointer is captured by value because the lambda lives on in the table after this
  // call has returned.
  return [body](CommandContext& ctx, const Args& a) -> CommandResult {
    // The struct is read whole from the single key "request", so a field that doesn't decode fails
    // the call before body runs.
    auto request = PL_TRY(a.get<T>("request"));
    return body(ctx, request);
  };
}

}  // namespace

std::vector<dispatch::CommandSpec> character_record_commands() {
  using dispatch::Mode;
  // Entries come in two shapes: those built by request_body take one "request" object, while the
  // others read separate keys and pass a repository call to a storybible helper. That helper
  // receives the error prefix too, so each entry keeps its own wording.
  return {
      {"get_arc_snapshots", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("characterId"));
         return storybible::read_list(ctx, "查询角色弧线快照失败: ", [&](const std::string& p) {
           return repo::list_arc_snapshots(p, id);
         });
       }},
      {"get_latest_arc_snapshot", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("characterId"));
         // Shares its error prefix with the list command above, so the page's error text doesn't
         // tell the two apart.
         return storybible::read_one(ctx, "查询角色弧线快照失败: ", [&](const std::string& p) {
           return repo::get_latest_arc_snapshot(p, id);
         });
       }},
      {"create_arc_snapshot", Mode::Sync, request_body(&create_arc_snapshot)},
      {"get_presence_logs", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         // The chapter is optional here, and an absent one reaches the repository as none.
         auto chapter_id = PL_TRY(a.get<OptText>("chapterId"));
         return storybible::read_list(ctx, "查询角色出场日志失败: ", [&](const std::string& p) {
           return repo::list_presence_logs(p, book_id, chapter_id);
         });
       }},
      {"get_character_presence_history", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         // Asks for the character alone; no book id is needed to read its history.
         auto id = PL_TRY(a.get<std::string>("characterId"));
         return storybible::read_list(ctx, "查询角色出场历史失败: ", [&](const std::string& p) {
           return repo::list_presence_by_character(p, id);
         });
       }},
      {"create_presence_log", Mode::Sync, request_body(&create_presence_log)},
      // A chapter saved again replaces the presence its earlier save recorded.
      {"delete_chapter_presence_logs", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         // Unlike in get_presence_logs, the chapter is required. A call that leaves it out fails
         // while decoding and never reaches the delete.
         auto chapter_id = PL_TRY(a.get<std::string>("chapterId"));
         return storybible::write_null(ctx, "删除角色出场日志失败: ", [&](const std::string& p) {
           return repo::delete_chapter_presence_logs(p, book_id, chapter_id);
         });
       }},
      {"get_character_state", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("characterId"));
         return storybible::read_one(ctx, "查询角色状态失败: ", [&](const std::string& p) {
           // Reads by path on its own, while update_character_state uses the overload that takes a
           // connection to stay inside its transaction.
           return repo::get_character_state(p, id);
         });
       }},
      {"save_character_state", Mode::Sync, request_body(&save_character_state)},
      {"update_character_state", Mode::Sync, request_body(&update_character_state)},
      {"get_character_aliases", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("characterId"));
         return storybible::read_list(ctx, "查询角色别名失败: ", [&](const std::string& p) {
           return repo::list_aliases(p, id);
         });
       }},
      {"create_character_alias", Mode::Sync, request_body(&create_character_alias)},
      {"delete_character_alias", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         // This is the id of the alias row, as answered by create_character_alias, not the
         // character's id.
         auto id = PL_TRY(a.get<std::string>("id"));
         return storybible::write_null(ctx, "删除角色别名失败: ", [&](const std::string& p) {
           return repo::delete_alias(p, id);
         });
       }},
      {"get_character_relationships", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         // The key names the "from" side of the ordered pair, matching the way relations are
         // stored.
         auto id = PL_TRY(a.get<std::string>("fromCharacterId"));
         return storybible::read_list(ctx, "查询角色关系失败: ", [&](const std::string& p) {
           return repo::get_character_relationships(p, id);
         });
       }},
      {"create_character_relationship", Mode::Sync, request_body(&create_character_relationship)},
      {"update_character_relationship", Mode::Sync, request_body(&update_character_relationship)},
      {"delete_character_relationship", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         // Takes the relation's own id. Since telling a pair again keeps its row, an id answered
         // by an earlier create still names the relation after later ones.
         auto id = PL_TRY(a.get<std::string>("id"));
         return storybible::write_null(ctx, "删除关系失败: ", [&](const std::string& p) {
           return repo::delete_relationship(p, id);
         });
       }},
  };
}

}  // namespace penlark::commands::character
