/*
 * Looks for the older worldview table and lists one book's rows from it. The presence check has to
 * come first, because the listing cannot be prepared when the table is missing.
 */
#include "repositories/legacy_worldview.h"

namespace penlark::repositories::worldview {

db::DbResult<bool> legacy_table_present(db::Connection& conn) {
  // sqlite_master exists in every SQLite database, so this statement prepares whether or not the
  // table is there.
  auto stmt = PL_TRY(db::Statement::prepare(
      conn, "SELECT name FROM sqlite_master WHERE type='table' AND name='worldview_entries'"));
  auto has_row = stmt.step();
  return has_row && *has_row;
}

LegacyWorldviewEntry map_legacy_worldview_entry_row(db::Row& r) {
  LegacyWorldviewEntry e;
  e.id = r.text(0);
  e.user_id = r.integer(1);
  e.book_id = r.integer(2);
  e.name = r.text(3);
  e.description = r.opt_text(4);
  e.entry_type = r.text(5);
  e.first_chapter_index = r.int32(6);
  e.importance = r.int32(7);
  e.created_at = r.text(8);
  return e;
}

Staged<std::vector<LegacyWorldviewEntry>> list_legacy_entries(db::Connection& conn,
                                                              int64_t book_id) {
  // SQL promises no row order without ORDER BY; rowid makes repeated reads give the same sequence.
  return staged_list(conn,
                     "SELECT id, user_id, book_id, name, description, entry_type, "
                     "first_chapter_index, importance, created_at FROM worldview_entries "
                     "WHERE book_id = ? ORDER BY rowid",
                     {book_id}, map_legacy_worldview_entry_row);
}

}  // namespace penlark::repositories::worldview
