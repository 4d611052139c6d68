/*
 * Stores plot guides and moves them from pending (is_applied 0) to applied (1). Saving closes the
 * pending guides of the same book and user before it adds the new one, so after a save that user
 * has one pending guide in the book. The unapplied lookup finds that guide until it is marked
 * applied, after which the lookup comes back empty. The reads share one select list and one row
 * mapper, tied together by column position.
 */
#include "repositories/plot_guide.h"

#include <string_view>

namespace penlark::repositories::plot_guide {
namespace {

// The trailing space matters, because each query appends its WHERE clause directly to this text.
constexpr std::string_view kSelect =
    "SELECT id, book_id, chapter_id, intent_type, plot_direction, must_include, must_avoid, "
    "emotion_curve_start, emotion_curve_end, is_applied, created_at, updated_at, user_id "
    "FROM plot_guides ";

}  // namespace

PlotGuide map_plot_guide_row(db::Row& r) {
  // The times first, as the stored row is checked in that order.
  int64_t created_at = r.integer(10);
  int64_t updated_at = r.integer(11);
  // Braced initialisers run in written order, so reading the times in place would check columns 0
  // to 9 before them.
  return PlotGuide{
      .id = r.integer(0),
      .book_id = r.integer(1),
      .chapter_id = r.opt_integer(2),
      .intent_type = r.text(3),
      .plot_direction = r.opt_text(4),
      .must_include = r.opt_text(5),
      .must_avoid = r.opt_text(6),
      .emotion_curve_start = r.int32(7),
      .emotion_curve_end = r.int32(8),
      .is_applied = r.boolean(9),
      .created_at = created_at,
      .updated_at = updated_at,
      .user_id = r.integer(12),
  };
}

db::DbResult<std::vector<PlotGuide>> list_plot_guides_by_book(const std::string& path,
                                                              int64_t book_id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // Book and user must both match, so another user's guides in the same book stay out of the list.
  return db::query_list(
      conn, std::string(kSelect) + "WHERE book_id = ? AND user_id = ? ORDER BY created_at DESC",
      {book_id, user_id}, map_plot_guide_row);
}

db::DbResult<std::optional<PlotGuide>> get_plot_guide_by_chapter(const std::string& path,
                                                                 int64_t chapter_id,
                                                                 int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // A guide saved without a chapter has a NULL chapter_id, which never equals the bound value, so
  // it cannot turn up here.
  return db::query_optional(
      conn,
      std::string(kSelect) +
          "WHERE chapter_id = ? AND user_id = ? ORDER BY created_at DESC LIMIT 1",
      {chapter_id, user_id}, map_plot_guide_row);
}

db::DbResult<std::optional<PlotGuide>> get_unapplied_plot_guide(const std::string& path,
                                                                int64_t book_id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_optional(conn,
                            std::string(kSelect) +
                                "WHERE book_id = ? AND user_id = ? AND is_applied = 0 "
                                "ORDER BY created_at DESC LIMIT 1",
                            {book_id, user_id}, map_plot_guide_row);
}

db::DbStatus mark_plot_guide_applied(const std::string& path, int64_t id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // The user id in the condition keeps one user from closing another's guide. updated_at is left
  // as it was.
  PL_TRY(db::execute(conn, "UPDATE plot_guides SET is_applied = 1 WHERE id = ? AND user_id = ?",
                     {id, user_id}));
  // An id that is unknown or belongs to another user changes no row and still ends in success.
  return {};
}

db::DbResult<PlotGuide> save_plot_guide(const std::string& path, const PlotGuide& g) {
  auto conn = PL_TRY(db::open_connection(path));
  // One transaction: a failed insert must not leave the earlier guides marked applied.
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  // The chapter plays no part in this condition. If a guide for chapter 3 is pending and one for
  // chapter 7 is saved in the same book by the same user, the guide for chapter 3 becomes applied.
  PL_TRY(db::execute(conn,
                     "UPDATE plot_guides SET is_applied = 1 "
                     "WHERE book_id = ? AND user_id = ? AND is_applied = 0",
                     {g.book_id, g.user_id}));
  // Both times are the store engine's own "now", one value for the two, not the program's
  // clock: the guide's row is defined so.
  PL_TRY(db::execute(conn,
                     "INSERT INTO plot_guides (book_id, chapter_id, intent_type, plot_direction, "
                     "must_include, must_avoid, emotion_curve_start, emotion_curve_end, "
                     "is_applied, created_at, updated_at, user_id) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, unixepoch(), unixepoch(), ?)",
                     {g.book_id, g.chapter_id, g.intent_type, g.plot_direction, g.must_include,
                      g.must_avoid, g.emotion_curve_start, g.emotion_curve_end, g.user_id}));
  // Taken right after the insert, since a later insert on this connection would replace the value.
  int64_t id = db::last_insert_rowid(conn);
  // The row is read back because the database chose its id and times. This happens before the
  // commit, so a failed read returns an error without committing the save.
  auto stored =
      PL_TRY(db::query_one(conn, std::string(kSelect) + "WHERE id = ?", {id}, map_plot_guide_row));
  PL_CHECK(tx.commit());
  return stored;
}

db::DbStatus delete_plot_guide(db::Connection& conn, int64_t id) {
  PL_TRY(db::execute(conn, "DELETE FROM plot_guides WHERE id = ?", {id}));
  return {};
}

}  // namespace penlark::repositories::plot_guide
