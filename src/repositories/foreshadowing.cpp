/*
 * Reads and writes the rows of foreshadowing_threads and picks the chapter a new thread refers to.
 * Path-based writes go through execute_once as a single statement; the Connection overloads let a
 * caller read a thread, change it and write it back inside one transaction. Records carry their
 * times as text, while the table keeps created_at, resolved_at and triggered_at as Unix seconds
 * and abandoned_at as text, so times are converted in both directions. The thread reads share
 * kColumns and read_thread.
 */
#include "repositories/foreshadowing.h"

#include "common/time_text.h"
#include "database/row_walk.h"
#include "repositories/storybible_queries.h"

namespace penlark::repositories::analysis {
namespace {

using detail::execute_once;

// read_thread addresses these nineteen columns by position, 0 to 18, so a column added anywhere
// but at the end shifts its indexes.
constexpr const char* kColumns =
    "SELECT id, user_id, book_id, chapter_id, chapter_index, thread_type, title, description, "
    "importance, status, related_characters, resolved_chapter_id, resolved_chapter_index, "
    "created_at, resolved_at, triggered_at, abandoned_at, trigger_conditions, resolution_hints "
    "FROM foreshadowing_threads ";

// The three Unix-second times first, then the columns in order.
Foreshadowing read_thread(db::Row& r) {
  Foreshadowing f;
  f.created_at = r.time_text(13);
  f.resolved_at = r.opt_time_text(14);
  f.triggered_at = r.opt_time_text(15);
  f.id = r.text(0);
  f.user_id = r.integer(1);
  f.book_id = r.integer(2);
  f.chapter_id = r.integer(3);
  f.chapter_index = r.int32(4);
  f.thread_type = r.text(5);
  f.title = r.text(6);
  f.description = r.opt_text(7);
  f.importance = r.int32(8);
  f.status = r.text(9);
  f.related_characters = r.opt_text(10);
  f.resolved_chapter_id = r.opt_integer(11);
  f.resolved_chapter_index = r.opt_int32(12);
  // Unlike the three times above, this column already holds text and is read as it stands.
  f.abandoned_at = r.opt_text(16);
  f.trigger_conditions = r.opt_text(17);
  f.resolution_hints = r.opt_text(18);
  return f;
}

Foreshadowing map_foreshadowing_row(db::Row& r) { return read_thread(r); }

// created_at, triggered_at and abandoned_at are not written, so changing them in the record has no
// effect here. Setting the status to 'triggered' this way stamps no time; trigger_foreshadowing
// does both.
constexpr const char* kUpdate =
    "UPDATE foreshadowing_threads SET title = ?1, description = ?2, thread_type = ?3, "
    "importance = ?4, status = ?5, related_characters = ?6, resolved_chapter_id = ?7, "
    "resolved_chapter_index = ?8, resolved_at = ?9, trigger_conditions = ?10, "
    "resolution_hints = ?11 WHERE id = ?12";

// Positions follow ?1 to ?12 in kUpdate, with the id last for the WHERE clause.
db::Params update_values(const Foreshadowing& f) {
  return {f.title,
          f.description,
          f.thread_type,
          f.importance,
          f.status,
          f.related_characters,
          f.resolved_chapter_id,
          f.resolved_chapter_index,
          optional_unix_time(f.resolved_at),
          f.trigger_conditions,
          f.resolution_hints,
          f.id};
}
Foreshadowing map_high_priority_foreshadowing_row(db::Row& r) { return read_thread(r); }

}  // namespace

db::DbStatus create_foreshadowing(const std::string& path, const Foreshadowing& f) {
  // The values follow the column list one by one. Three times go in as seconds, but abandoned_at
  // is passed on as text, the form read_thread expects back.
  return execute_once(
      path,
      "INSERT INTO foreshadowing_threads (id, user_id, book_id, chapter_id, chapter_index, "
      "thread_type, title, description, importance, status, related_characters, "
      "resolved_chapter_id, resolved_chapter_index, created_at, resolved_at, triggered_at, "
      "abandoned_at, trigger_conditions, resolution_hints) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
      {f.id, f.user_id, f.book_id, f.chapter_id, f.chapter_index, f.thread_type, f.title,
       f.description, f.importance, f.status, f.related_characters, f.resolved_chapter_id,
       f.resolved_chapter_index, datetime_text_to_unix(f.created_at),
       optional_unix_time(f.resolved_at), optional_unix_time(f.triggered_at), f.abandoned_at,
       f.trigger_conditions, f.resolution_hints});
}

db::DbResult<std::optional<ChapterReference>> thread_chapter(const std::string& path,
                                                             int64_t book_id,
                                                             std::optional<int64_t> chapter_id) {
  auto conn = PL_TRY(db::open_connection(path));
  auto reference = [](db::Row& r) {
    return ChapterReference{.chapter_id = r.integer(0), .chapter_index = r.int32(1)};
  };
  // A given chapter must match both id and book. If it belongs to another book the result is none;
  // the search does not fall back to the latest chapter.
  if (chapter_id) {
    return db::query_optional(conn,
                              "SELECT id, chapter_index FROM chapters WHERE id = ? AND book_id = ?",
                              {*chapter_id, book_id}, reference);
  }
  // The id breaks a tie between chapters with equal index, so the choice does not depend on the
  // order in which rows are scanned.
  return db::query_optional(conn,
                            "SELECT id, chapter_index FROM chapters WHERE book_id = ? "
                            "ORDER BY chapter_index DESC, id DESC LIMIT 1",
                            {book_id}, reference);
}

db::DbStatus update_foreshadowing(const std::string& path, const Foreshadowing& f) {
  return execute_once(path, kUpdate, update_values(f));
}

db::DbStatus update_foreshadowing(db::Connection& conn, const Foreshadowing& f) {
  // An id that matches no row is not an error in SQL, and the count is dropped, so success does
  // not prove that a row changed.
  PL_TRY(db::execute(conn, kUpdate, update_values(f)));
  return {};
}

db::DbResult<std::optional<Foreshadowing>> get_foreshadowing(db::Connection& conn,
                                                             const std::string& id) {
  return db::query_optional(conn, std::string(kColumns) + "WHERE id = ?", {id}, read_thread);
}

db::DbStatus delete_foreshadowing(const std::string& path, const std::string& id) {
  return execute_once(path, "DELETE FROM foreshadowing_threads WHERE id = ?", {id});
}

db::DbStatus abandon_foreshadowing(const std::string& path, const std::string& id, int64_t now) {
  // The time is written as text here, whereas trigger_foreshadowing stores plain seconds. The
  // thread's current status is not checked, and an earlier triggered_at stays.
  return execute_once(
      path, "UPDATE foreshadowing_threads SET status = 'abandoned', abandoned_at = ? WHERE id = ?",
      {format_unix_timestamp(now), id});
}

db::DbStatus trigger_foreshadowing(const std::string& path, const std::string& id, int64_t now) {
  return execute_once(
      path, "UPDATE foreshadowing_threads SET status = 'triggered', triggered_at = ? WHERE id = ?",
      {now, id});
}

db::DbResult<std::vector<Foreshadowing>> list_foreshadowings(db::Connection& conn,
                                                             int64_t book_id) {
  // detect_recovery returns its suggestions in this order. each_foreshadowing repeats the query,
  // so the two must change together.
  return db::query_list(
      conn, std::string(kColumns) + "WHERE book_id = ? ORDER BY chapter_index, created_at",
      {book_id}, map_foreshadowing_row);
}

db::DbStatus each_foreshadowing(const std::string& path, int64_t book_id,
                                const std::function<void(const Foreshadowing&)>& visit) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_each(
      conn, std::string(kColumns) + "WHERE book_id = ? ORDER BY chapter_index, created_at",
      {book_id}, map_foreshadowing_row, visit);
}

db::DbResult<std::vector<Foreshadowing>> list_foreshadowings(const std::string& path,
                                                             int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return list_foreshadowings(conn, book_id);
}

db::DbResult<std::vector<Foreshadowing>> list_high_priority_foreshadowings(const std::string& path,
                                                                           int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // Resolved and abandoned threads are left out whatever their importance. Because created_at is
  // stored as seconds, the second sort key compares numbers, not date text.
  return db::query_list(conn,
                        std::string(kColumns) +
                            "WHERE book_id = ? AND importance >= 7 AND status IN ('active', "
                            "'triggered') ORDER BY importance DESC, created_at",
                        {book_id}, map_high_priority_foreshadowing_row);
}

}  // namespace penlark::repositories::analysis
