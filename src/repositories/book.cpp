#include "repositories/book.h"

#include <string_view>

#include "common/time_text.h"

namespace penlark::repositories::book {
namespace {

constexpr std::string_view kSelect =
    "SELECT id, title, user_id, description, type_id, type_name, chapter_count, is_completed, "
    "created_at, updated_at, cover_url FROM books ";

// One step of the deletion: the statement and the count it fills. Rows that reach the book
// through its chapters or characters are found by the sub-selects; where such a table also
// carries the book id, rows of the book that the walk cannot reach (a plot guide without a
// chapter, a profile whose character is already gone) are taken by that id as well.
struct DeleteStep {
  std::string_view sql;
  int64_t DeletedCounts::*count;
  int params;  // how many times the book id is bound
};

#define PL_OF_CHAPTERS "(SELECT id FROM chapters WHERE book_id = ?)"
#define PL_OF_CHARACTERS "(SELECT id FROM characters WHERE book_id = ?)"

constexpr DeleteStep kSteps[] = {
    {"DELETE FROM chapter_versions WHERE chapter_id IN " PL_OF_CHAPTERS,
     &DeletedCounts::chapter_versions, 1},
    {"DELETE FROM layer_states WHERE chapter_id IN " PL_OF_CHAPTERS, &DeletedCounts::layer_states,
     1},
    {"DELETE FROM conflict_records WHERE chapter_id IN " PL_OF_CHAPTERS,
     &DeletedCounts::conflict_records, 1},
    {"DELETE FROM scene_transitions WHERE from_chapter_id IN " PL_OF_CHAPTERS
     " OR to_chapter_id IN " PL_OF_CHAPTERS " OR book_id = ?",
     &DeletedCounts::scene_transitions, 3},
    {"DELETE FROM plot_guides WHERE chapter_id IN " PL_OF_CHAPTERS " OR book_id = ?",
     &DeletedCounts::plot_guides, 2},
    {"DELETE FROM chapters WHERE book_id = ?", &DeletedCounts::chapters, 1},
    {"DELETE FROM character_relationships WHERE from_character_id IN " PL_OF_CHARACTERS
     " OR to_character_id IN " PL_OF_CHARACTERS " OR book_id = ?",
     &DeletedCounts::character_relationships, 3},
    {"DELETE FROM character_presence_logs WHERE book_id = ?",
     &DeletedCounts::character_presence_logs, 1},
    {"DELETE FROM character_arc_snapshots WHERE character_id IN " PL_OF_CHARACTERS
     " OR book_id = ?",
     &DeletedCounts::character_arc_snapshots, 2},
    {"DELETE FROM character_profiles WHERE character_id IN " PL_OF_CHARACTERS " OR book_id = ?",
     &DeletedCounts::character_profiles, 2},
    {"DELETE FROM character_states WHERE character_id IN " PL_OF_CHARACTERS " OR book_id = ?",
     &DeletedCounts::character_states, 2},
    {"DELETE FROM character_aliases WHERE character_id IN " PL_OF_CHARACTERS " OR book_id = ?",
     &DeletedCounts::character_aliases, 2},
    {"DELETE FROM characters WHERE book_id = ?", &DeletedCounts::characters, 1},
    {"DELETE FROM world_locations WHERE book_id = ?", &DeletedCounts::world_locations, 1},
    {"DELETE FROM world_factions WHERE book_id = ?", &DeletedCounts::world_factions, 1},
    {"DELETE FROM world_rules WHERE book_id = ?", &DeletedCounts::world_rules, 1},
    {"DELETE FROM world_items WHERE book_id = ?", &DeletedCounts::world_items, 1},
    {"DELETE FROM world_snapshots WHERE book_id = ?", &DeletedCounts::world_snapshots, 1},
    {"DELETE FROM world_conflicts WHERE book_id = ?", &DeletedCounts::world_conflicts, 1},
    {"DELETE FROM quest_nodes WHERE book_id = ?", &DeletedCounts::quest_nodes, 1},
    {"DELETE FROM timeline_events WHERE book_id = ?", &DeletedCounts::timeline_events, 1},
    {"DELETE FROM foreshadowing_threads WHERE book_id = ?", &DeletedCounts::foreshadowing_threads,
     1},
    {"DELETE FROM inference_logs WHERE book_id = ?", &DeletedCounts::inference_logs, 1},
    {"DELETE FROM book_rules WHERE book_id = ?", &DeletedCounts::book_rules, 1},
};

#undef PL_OF_CHAPTERS
#undef PL_OF_CHARACTERS

}  // namespace

Book map_book_row(db::Row& r) {
  // The times first: a row with several bad cells reports its creation time.
  auto created_at = r.time_text(8);
  auto updated_at = r.opt_time_text(9);
  return Book{
      .id = r.integer(0),
      .title = r.text(1),
      .user_id = r.integer(2),
      .description = r.opt_text(3),
      .type_id = r.opt_integer(4),
      .type_name = r.opt_text(5),
      .chapter_count = r.integer(6),
      .is_completed = r.boolean(7),
      .created_at = std::move(created_at),
      .updated_at = std::move(updated_at),
      .cover_url = r.opt_text(10),
  };
}

db::DbResult<std::vector<Book>> list_books(const std::string& path, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_list(conn, std::string(kSelect) + "WHERE user_id = ? ORDER BY updated_at DESC",
                        {user_id}, map_book_row);
}

db::DbResult<std::optional<Book>> get_book(const std::string& path, int64_t id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_optional(conn, std::string(kSelect) + "WHERE id = ? AND user_id = ?",
                            {id, user_id}, map_book_row);
}

db::DbResult<int64_t> create_book(const std::string& path, const Book& b) {
  auto conn = PL_TRY(db::open_connection(path));
  std::optional<int64_t> updated_at;
  if (b.updated_at) updated_at = datetime_text_to_unix(*b.updated_at);
  PL_TRY(
      db::execute(conn,
                  "INSERT INTO books (title, user_id, description, type_id, type_name, "
                  "chapter_count, is_completed, created_at, updated_at, cover_url) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                  {b.title, b.user_id, b.description, b.type_id, b.type_name, b.chapter_count,
                   b.is_completed, datetime_text_to_unix(b.created_at), updated_at, b.cover_url}));
  return db::last_insert_rowid(conn);
}

WriteResult<bool> edit_book(const std::string& path, int64_t id, int64_t user_id,
                            const std::optional<std::string>& title,
                            const std::optional<std::string>& description, int64_t now) {
  auto conn = db::open_connection(path);
  if (!conn) return failed_at(WriteStep::Read, std::move(conn).error());
  auto changed = db::execute(*conn,
                             "UPDATE books SET title = coalesce(?1, title), "
                             "description = coalesce(?2, description), updated_at = ?3 "
                             "WHERE id = ?4 AND user_id = ?5",
                             {title, description, now, id, user_id});
  if (!changed) return failed_at(WriteStep::Row, std::move(changed).error());
  return *changed > 0;
}

db::DbResult<DeleteResult> delete_book(const std::string& path, int64_t id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // Enforcement is off on this connection only, so no step fails on a row another step
  // removes later; it must be switched before the transaction begins.
  PL_TRY(db::execute(conn, "PRAGMA foreign_keys = OFF"));
  // The write lock up front: a deferred transaction that has read cannot wait for another
  // writer and would fail at once with "database is locked".
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  DeleteResult result;
  result.book_id = id;
  int64_t owned = PL_TRY(db::query_int(
      conn, "SELECT COUNT(*) FROM books WHERE id = ? AND user_id = ?", {id, user_id}));
  if (owned == 0) return result;  // the transaction changed nothing; it rolls back
  for (const auto& step : kSteps) {
    db::Params params(static_cast<size_t>(step.params), db::Param(id));
    result.deleted_counts.*step.count = PL_TRY(db::execute(conn, step.sql, params));
  }
  result.deleted_counts.books =
      PL_TRY(db::execute(conn, "DELETE FROM books WHERE id = ? AND user_id = ?", {id, user_id}));
  PL_CHECK(tx.commit());
  return result;
}

}  // namespace penlark::repositories::book
