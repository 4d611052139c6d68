/*
 * Reads and writes the chapters table and keeps what depends on it in step. Reads share one column
 * list and one row reader, which fills either an owning Chapter or a ChapterView borrowed from the
 * row. Functions that take a connection are single steps meant to be combined by a caller; those
 * that take a path open their own connection. Creating and deleting combine such steps in one
 * immediate transaction, so the chapter row, the book's chapter_count and the rows that refer to
 * the chapter change together or not at all.
 */
#include "repositories/chapter.h"

#include <string_view>

#include "common/time_text.h"
#include "database/row_walk.h"

namespace penlark::repositories::chapter {
namespace {

// read_chapter addresses these columns by position, so a column inserted in the middle shifts the
// numbers after it. Change both together.
constexpr std::string_view kSelect =
    "SELECT id, book_id, user_id, title, word_count, content, summary, is_read, created_at, "
    "updated_at, chapter_index, story_time, season FROM chapters ";

// Columns as kSelect gives them. A ChapterView keeps its texts in the row (valid until the
// next step) and its times in place; a Chapter takes copies.
template <class C>
C read_chapter(db::Row& r) {
  // The times first: a row with several bad cells reports its creation time.
  C c;
  r.read_time(8, c.created_at);
  r.read_time(9, c.updated_at);
  c.id = r.integer(0);
  c.book_id = r.integer(1);
  c.user_id = r.integer(2);
  r.read_text(3, c.title);
  c.word_count = r.integer(4);
  r.read_text(5, c.content);
  r.read_text(6, c.summary);
  c.is_read = r.boolean(7);
  c.chapter_index = r.integer(10);
  r.read_text(11, c.story_time);
  r.read_text(12, c.season);
  return c;
}

}  // namespace

db::DbResult<std::vector<Chapter>> list_chapters_by_book(const std::string& path, int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_list(conn, std::string(kSelect) + "WHERE book_id = ? ORDER BY chapter_index ASC",
                        {book_id}, read_chapter<Chapter>);
}

db::DbResult<std::vector<Chapter>> list_chapters_page(const std::string& path, int64_t book_id,
                                                      int64_t offset, int64_t limit) {
  auto conn = PL_TRY(db::open_connection(path));
  // The values are bound in the order of the placeholders, limit before offset, which is the
  // reverse of the parameters. SQLite takes a negative limit as no limit.
  return db::query_list(
      conn, std::string(kSelect) + "WHERE book_id = ? ORDER BY chapter_index ASC LIMIT ? OFFSET ?",
      {book_id, limit, offset}, read_chapter<Chapter>);
}

db::DbStatus walk_chapters_by_book(const std::string& path, int64_t book_id,
                                   const ChapterVisit& size_pass, const ChapterVisit& write_pass) {
  auto conn = PL_TRY(db::open_connection(path));
  // Both statements are built on this one filter, so the two passes select by the same condition;
  // only the second statement asks for chapter order.
  const std::string rows = std::string(kSelect) + "WHERE book_id = ?";
  return db::walk_rows_twice(conn, rows, rows + " ORDER BY chapter_index ASC", {book_id},
                             read_chapter<ChapterView>, size_pass, write_pass);
}

db::DbResult<int64_t> count_chapters_by_book(const std::string& path, int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_int(conn, "SELECT COUNT(*) FROM chapters WHERE book_id = ?", {book_id});
}

// On a caller's connection this also sees changes that the caller's open transaction has not
// committed yet.
db::DbResult<std::optional<Chapter>> get_chapter(db::Connection& conn, int64_t id,
                                                 int64_t user_id) {
  return db::query_optional(conn, std::string(kSelect) + "WHERE id = ? AND user_id = ?",
                            {id, user_id}, read_chapter<Chapter>);
}

db::DbResult<std::optional<Chapter>> get_chapter(const std::string& path, int64_t id,
                                                 int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return get_chapter(conn, id, user_id);
}

db::DbResult<std::optional<std::string>> read_chapter_text(
    const std::string& path, int64_t id, int64_t user_id,
    const std::function<std::string(const ChapterView&)>& render) {
  auto conn = PL_TRY(db::open_connection(path));
  // The view's texts are valid only while the row is current, so render runs inside the row
  // callback and hands back a string that owns its characters.
  return db::query_optional(conn, std::string(kSelect) + "WHERE id = ? AND user_id = ?",
                            {id, user_id},
                            [&](db::Row& r) { return render(read_chapter<ChapterView>(r)); });
}

db::DbResult<std::string> chapter_content(db::Connection& conn, int64_t id) {
  // Selected by id alone, without a user; a caller that acts for a user has to match the chapter
  // to that user itself.
  return db::query_one(conn, "SELECT content FROM chapters WHERE id = ?", {id},
                       [](db::Row& r) { return r.text(0); });
}

db::DbResult<int64_t> chapter_book_id(db::Connection& conn, int64_t id) {
  return db::query_one(conn, "SELECT book_id FROM chapters WHERE id = ?", {id},
                       [](db::Row& r) { return r.integer(0); });
}

// The record's own id is not written; the engine assigns one. The book's chapter_count is not
// touched either, so a caller must pair this with change_chapter_count in the same transaction, as
// create_chapter_counted does.
db::DbResult<int64_t> insert_chapter(db::Connection& conn, const Chapter& c) {
  PL_TRY(db::execute(conn,
                     "INSERT INTO chapters (book_id, user_id, title, word_count, content, summary, "
                     "is_read, created_at, updated_at, chapter_index, story_time, season) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                     {c.book_id, c.user_id, c.title, c.word_count, c.content, c.summary, c.is_read,
                      datetime_text_to_unix(c.created_at), optional_unix_time(c.updated_at),
                      c.chapter_index, c.story_time, c.season}));
  // The last row id belongs to the connection, so it has to be read before anything else is
  // inserted on it.
  return db::last_insert_rowid(conn);
}

// updated_at is the store engine's own "now", not the program's clock: a restore's statement
// is defined so.
db::DbStatus replace_chapter_content(db::Connection& conn, int64_t id, const std::string& content) {
  // The word count is written with the content it was taken from; the book statistics sum the
  // stored counts and never look at the text.
  PL_TRY(db::execute(
      conn,
      "UPDATE chapters SET content = ?, word_count = ?, updated_at = unixepoch() WHERE id = ?",
      {content, count_characters(content), id}));
  return {};
}

// Gives the number of rows removed, 0 when the user has no such chapter. References to the chapter
// and the book's count are left to the caller.
db::DbResult<int64_t> delete_chapter(db::Connection& conn, int64_t id, int64_t user_id) {
  return db::execute(conn, "DELETE FROM chapters WHERE id = ? AND user_id = ?", {id, user_id});
}

// The engine adds delta to the stored value in one statement, so no count read earlier can
// overwrite a newer one. A book that does not exist matches no row, and the call still succeeds.
db::DbStatus change_chapter_count(db::Connection& conn, int64_t book_id, int64_t delta) {
  PL_TRY(db::execute(conn, "UPDATE books SET chapter_count = chapter_count + ? WHERE id = ?",
                     {delta, book_id}));
  return {};
}

// Inserts the chapter and raises the book's count by one as a unit. Each early return leaves the
// transaction uncommitted, so a failed count also takes back the inserted row. The step in the
// error tells the caller which part failed.
WriteResult<int64_t> create_chapter_counted(const std::string& path, const Chapter& chapter) {
  auto conn = db::open_connection(path);
  if (!conn) return failed_at(WriteStep::Row, std::move(conn).error());
  // Immediate: the write lock is taken before the first statement, so a busy store fails
  // here, before anything changed.
  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  if (!tx) return failed_at(WriteStep::Row, std::move(tx).error());
  auto id = insert_chapter(*conn, chapter);
  if (!id) return failed_at(WriteStep::Row, std::move(id).error());
  if (auto s = change_chapter_count(*conn, chapter.book_id, 1); !s)
    return failed_at(WriteStep::Count, std::move(s).error());
  if (auto s = tx->commit(); !s) return failed_at(WriteStep::Row, std::move(s).error());
  return *id;
}

// Changes only what is given: an absent title or content is bound as null and coalesce keeps the
// stored value. One statement does it all, so no transaction is opened and no earlier read can go
// stale.
WriteResult<bool> edit_chapter(const std::string& path, int64_t id, int64_t user_id,
                               const std::optional<std::string>& title,
                               const std::optional<std::string>& content, int64_t now) {
  auto conn = db::open_connection(path);
  if (!conn) return failed_at(WriteStep::Read, std::move(conn).error());
  auto view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    return std::string_view(*text);  // bound in place, not copied
  };
  std::optional<int64_t> word_count;
  // Stays null when no content is given, so the stored count survives a change of title alone.
  // Empty content does count as given, and it replaces both text and count.
  if (content) word_count = count_characters(*content);
  auto changed = db::execute(*conn,
                             "UPDATE chapters SET title = coalesce(?1, title), "
                             "content = coalesce(?2, content), "
                             "word_count = coalesce(?3, word_count), updated_at = ?4 "
                             "WHERE id = ?5 AND user_id = ?6",
                             {view(title), view(content), word_count, now, id, user_id});
  if (!changed) return failed_at(WriteStep::Row, std::move(changed).error());
  // No matching row is not an error: false means that this user has no chapter with this id.
  return *changed > 0;
}

namespace {

// The rows that mean nothing without their chapter.
constexpr std::string_view kChapterRows[] = {
    "DELETE FROM chapter_versions WHERE chapter_id = ?1",
    "DELETE FROM layer_states WHERE chapter_id = ?1",
    "DELETE FROM plot_guides WHERE chapter_id = ?1",
    "DELETE FROM conflict_records WHERE chapter_id = ?1",
    "DELETE FROM scene_transitions WHERE from_chapter_id = ?1 OR to_chapter_id = ?1",
    "DELETE FROM timeline_events WHERE chapter_id = ?1",
};

// The chapter that takes over the threads. Its id and index travel together because a thread
// stores both.
struct Place {
  int64_t id;
  int64_t index;
};

// Foreshadowing threads outlive the chapter: one planted in it moves to the book's nearest
// remaining chapter, the closest earlier one first; one resolved in it stays resolved without
// the reference. With no chapter left, the threads planted in it go.
db::DbStatus rehome_threads(db::Connection& conn, int64_t id, int64_t book_id, int64_t index) {
  // The first sort key is 0 for chapters at or before the removed index and 1 for later ones, so
  // any earlier chapter wins over every later one; distance decides next, then the id. Removing
  // index 5 from a book with 2, 4 and 6 picks 4, although 6 is just as near. With only 6 and 9
  // left it picks 6.
  auto nearest = PL_TRY(
      db::query_optional(conn,
                         "SELECT id, chapter_index FROM chapters WHERE book_id = ?1 AND id <> ?2 "
                         "ORDER BY chapter_index > ?3, ABS(chapter_index - ?3), id LIMIT 1",
                         {book_id, id, index}, [](db::Row& r) {
                           return Place{r.integer(0), r.integer(1)};
                         }));
  // Done before the branch, since it applies whether or not a chapter remains. A thread planted
  // and resolved in the same chapter loses the reference here and is then moved or deleted below.
  PL_TRY(db::execute(
      conn,
      "UPDATE foreshadowing_threads SET resolved_chapter_id = NULL WHERE resolved_chapter_id = ?",
      {id}));
  if (nearest) {
    PL_TRY(db::execute(conn,
                       "UPDATE foreshadowing_threads SET chapter_id = ?1, chapter_index = ?2 "
                       "WHERE chapter_id = ?3",
                       {nearest->id, nearest->index, id}));
  } else {
    PL_TRY(db::execute(conn, "DELETE FROM foreshadowing_threads WHERE chapter_id = ?", {id}));
  }
  return {};
}

// Must run while the chapter row still exists, because the threads are moved according to its
// chapter_index. Needs the caller's transaction, as it issues many separate statements.
db::DbStatus clear_references(db::Connection& conn, int64_t id, int64_t book_id) {
  auto index = PL_TRY(db::query_optional(conn, "SELECT chapter_index FROM chapters WHERE id = ?",
                                         {id}, [](db::Row& r) { return r.integer(0); }));
  // Without the chapter there is no position to measure from, so nothing is changed and the call
  // succeeds.
  if (!index) return {};
  PL_TRY(rehome_threads(conn, id, book_id, *index));
  // The statements use the numbered ?1, so one bound id serves even the scene transitions, which
  // compare it with two columns.
  for (auto sql : kChapterRows) PL_TRY(db::execute(conn, sql, {id}));
  return {};
}

}  // namespace

// Removes a chapter in a fixed order: find its book, clear or move what refers to it, delete the
// row, lower the book's count, commit. A return before the commit undoes all of it.
WriteResult<bool> delete_chapter_counted(const std::string& path, int64_t id, int64_t user_id) {
  auto conn = db::open_connection(path);
  if (!conn) return failed_at(WriteStep::Read, std::move(conn).error());
  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  if (!tx) return failed_at(WriteStep::Row, std::move(tx).error());
  // Read inside the transaction, so the chapter cannot change owner or vanish between this check
  // and the delete. The result has two layers: the outer one is empty on a database failure, the
  // inner one when the user has no such chapter.
  auto book_id =
      db::query_optional(*conn, "SELECT book_id FROM chapters WHERE id = ? AND user_id = ?",
                         {id, user_id}, [](db::Row& r) { return r.integer(0); });
  if (!book_id) return failed_at(WriteStep::Read, std::move(book_id).error());
  if (!*book_id) return false;  // nothing changed; the transaction rolls back
  if (auto s = clear_references(*conn, id, **book_id); !s)
    return failed_at(WriteStep::Row, std::move(s).error());
  auto removed = delete_chapter(*conn, id, user_id);
  if (!removed) return failed_at(WriteStep::Row, std::move(removed).error());
  // The count falls only when a row really went, which keeps it in step with the chapters table.
  if (*removed > 0) {
    if (auto s = change_chapter_count(*conn, **book_id, -1); !s)
      return failed_at(WriteStep::Count, std::move(s).error());
  }
  if (auto s = tx->commit(); !s) return failed_at(WriteStep::Row, std::move(s).error());
  return *removed > 0;
}

}  // namespace penlark::repositories::chapter
