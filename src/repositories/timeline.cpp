/*
 * Writes, changes and reads the timeline events of a book. A new event gives back the table's row
 * number, and that number, not the text id, is what later updates, look-ups and deletes select by.
 * Both listings run the same query, one collecting the events and the other passing each to a
 * visitor. The forms that take a connection let a caller put a look-up and its update in one
 * transaction.
 */
#include "repositories/timeline.h"

#include "common/time_text.h"
#include "database/row_walk.h"

namespace penlark::repositories::analysis {
namespace {

// created_at is column 12 but is read first, so a row with several bad cells reports its time. The
// other indexes follow kSelect, with rowid at 0 and the text id at 1.
TimelineEvent map_timeline_event_row(db::Row& r) {
  TimelineEvent e;
  e.created_at = r.time_text(12);
  e.row_number = r.integer(0);
  e.id = r.text(1);
  e.user_id = r.integer(2);
  e.book_id = r.integer(3);
  e.chapter_id = r.integer(4);
  e.chapter_index = r.int32(5);
  e.event_type = r.text(6);
  e.description = r.text(7);
  e.story_time = r.opt_text(8);
  e.duration_hours = r.opt_int32(9);
  e.location_id = r.opt_text(10);
  e.affected_characters = r.opt_text(11);
  return e;
}

constexpr const char* kSelect =
    "SELECT rowid, id, user_id, book_id, chapter_id, chapter_index, event_type, description, "
    "story_time, duration_hours, location_id, affected_characters, created_at "
    "FROM timeline_events ";

}  // namespace

db::DbResult<int64_t> create_timeline_event(const std::string& path, const TimelineEvent& e) {
  auto conn = PL_TRY(db::open_connection(path));
  PL_TRY(db::execute(
      conn,
      "INSERT INTO timeline_events (id, user_id, book_id, chapter_id, chapter_index, event_type, "
      "description, story_time, duration_hours, location_id, affected_characters, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      {e.id, e.user_id, e.book_id, e.chapter_id, e.chapter_index, e.event_type, e.description,
       e.story_time, e.duration_hours, e.location_id, e.affected_characters,
       datetime_text_to_unix(e.created_at)}));
  // Must be asked on the connection that ran the insert, as SQLite keeps this number per
  // connection.
  return db::last_insert_rowid(conn);
}

db::DbStatus update_timeline_event(const std::string& path, const TimelineEvent& e) {
  auto conn = PL_TRY(db::open_connection(path));
  return update_timeline_event(conn, e);
}

// Book, chapter and event type are not in the SET list, so a changed value for them in e is
// dropped silently. A row_number that matches nothing still succeeds.
db::DbStatus update_timeline_event(db::Connection& conn, const TimelineEvent& e) {
  PL_TRY(db::execute(conn,
                     "UPDATE timeline_events SET description = ?1, story_time = ?2, "
                     "duration_hours = ?3, location_id = ?4, affected_characters = ?5 "
                     "WHERE rowid = ?6",
                     {e.description, e.story_time, e.duration_hours, e.location_id,
                      e.affected_characters, e.row_number}));
  return {};
}

db::DbResult<std::optional<TimelineEvent>> get_timeline_event(db::Connection& conn,
                                                              int64_t row_number) {
  return db::query_optional(conn, std::string(kSelect) + "WHERE rowid = ?", {row_number},
                            map_timeline_event_row);
}

db::DbStatus delete_timeline_event(const std::string& path, int64_t row_number) {
  auto conn = PL_TRY(db::open_connection(path));
  PL_TRY(db::execute(conn, "DELETE FROM timeline_events WHERE rowid = ?", {row_number}));
  return {};
}

db::DbStatus each_timeline_event(const std::string& path, int64_t book_id,
                                 const std::function<void(const TimelineEvent&)>& visit) {
  auto conn = PL_TRY(db::open_connection(path));
  // Rows are handed on as the query steps, so a failure part way comes after visit has seen the
  // earlier events.
  return db::query_each(
      conn, std::string(kSelect) + "WHERE book_id = ? ORDER BY chapter_index, created_at",
      {book_id}, map_timeline_event_row, visit);
}

// Keep the ORDER BY equal to that of each_timeline_event. Events alike in both chapter_index and
// created_at come in no fixed order.
db::DbResult<std::vector<TimelineEvent>> list_timeline_events(const std::string& path,
                                                              int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_list(
      conn, std::string(kSelect) + "WHERE book_id = ? ORDER BY chapter_index, created_at",
      {book_id}, map_timeline_event_row);
}

}  // namespace penlark::repositories::analysis
