/*
 * Lists books through one grouped query and turns each result row into a RecentWriting by column
 * position, so the select list and the mapper must change together.
 */
#include "repositories/home.h"

namespace penlark::repositories::home {

RecentWriting map_recent_writing_row(db::Row& r) {
  return RecentWriting{
      .book_id = r.integer(0),
      .book_title = r.text(1),
      .last_chapter = r.opt_text(2).value_or("暂无章节"),
      .chapter_count = r.integer(3),
      .updated_at = r.opt_time_text(4),
      .character_count = r.integer(5),
  };
}

Staged<std::vector<RecentWriting>> list_recent_writings(db::Connection& conn, int64_t limit) {
  // The left join keeps a book without characters, whose count is 0 because COUNT skips the NULL
  // id. The title comes from a subquery, so chapters add no rows to the group. chapter_count is
  // the number stored on the book, not counted here.
  return staged_list(conn,
                     "SELECT\n"
                     "            b.id,\n"
                     "            b.title,\n"
                     "            (SELECT title FROM chapters WHERE book_id = b.id ORDER BY "
                     "updated_at DESC LIMIT 1) as last_chapter,\n"
                     "            b.chapter_count,\n"
                     "            b.updated_at,\n"
                     "            COUNT(DISTINCT c.id) as character_count\n"
                     "        FROM books b\n"
                     "        LEFT JOIN characters c ON c.book_id = b.id\n"
                     "        GROUP BY b.id\n"
                     "        ORDER BY b.updated_at DESC\n"
                     "        LIMIT ?",
                     {limit}, map_recent_writing_row);
}

}  // namespace penlark::repositories::home
