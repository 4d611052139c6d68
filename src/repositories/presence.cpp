/*
 * Records which characters appear in which chapters and lists those records by book, chapter or
 * character. The listings are built from one select text and one ordering, and their rows go
 * through one positional mapper. Functions here take a database path, not an open connection, so
 * two calls do not share a transaction.
 */
#include "repositories/presence.h"

#include "common/time_text.h"
#include "repositories/character_queries.h"

namespace penlark::repositories::character {
namespace {

// These are macros because adjacent string literals join at compile time, which makes each query
// below one complete constant. The column order is the one map_character_presence_row reads.
#define PL_PRESENCE_SELECT                                                                \
  "SELECT id, user_id, book_id, character_id, chapter_id, chapter_index, presence_type, " \
  "action_summary, location, target_character_id, created_at FROM character_presence_logs "
// The leading space separates the ordering from the WHERE clause in front of it. created_at
// decides only between logs with the same chapter index.
#define PL_PRESENCE_ORDER " ORDER BY chapter_index DESC, created_at DESC"

constexpr const char* kByBookSql = PL_PRESENCE_SELECT "WHERE book_id = ?" PL_PRESENCE_ORDER;
constexpr const char* kByChapterSql =
    PL_PRESENCE_SELECT "WHERE book_id = ? AND chapter_id = ?" PL_PRESENCE_ORDER;
constexpr const char* kByCharacterSql =
    PL_PRESENCE_SELECT "WHERE character_id = ?" PL_PRESENCE_ORDER;

#undef PL_PRESENCE_ORDER
#undef PL_PRESENCE_SELECT

}  // namespace

CharacterPresenceLog map_character_presence_row(db::Row& r) {
  // Location and target character may be NULL. The time is handed out as text, although
  // create_presence_log converts it to a Unix time for storage.
  return CharacterPresenceLog{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .character_id = r.text(3),
      .chapter_id = r.text(4),
      .chapter_index = r.int32(5),
      .presence_type = r.text(6),
      .action_summary = r.text(7),
      .location = r.opt_text(8),
      .target_character_id = r.opt_text(9),
      .created_at = r.time_text(10),
  };
}

db::DbStatus create_presence_log(const std::string& path, const CharacterPresenceLog& p) {
  // The values are bound in the order of ?1 to ?11, so the column list, the placeholders and this
  // list have to change together.
  return detail::execute_once(
      path,
      "INSERT INTO character_presence_logs (id, user_id, book_id, character_id, chapter_id, "
      "chapter_index, presence_type, action_summary, location, target_character_id, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      {p.id, p.user_id, p.book_id, p.character_id, p.chapter_id, p.chapter_index, p.presence_type,
       p.action_summary, p.location, p.target_character_id, datetime_text_to_unix(p.created_at)});
}

db::DbResult<int64_t> delete_chapter_presence_logs(const std::string& path, int64_t book_id,
                                                   const std::string& chapter_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // The result of execute is the number of deleted rows and is passed on as it is.
  return db::execute(conn,
                     "DELETE FROM character_presence_logs WHERE book_id = ? AND chapter_id = ?",
                     {book_id, chapter_id});
}

db::DbResult<std::vector<CharacterPresenceLog>> list_presence_logs(
    const std::string& path, int64_t book_id, const std::optional<std::string>& chapter_id) {
  // Without a chapter the query has one placeholder and with a chapter it has two, so each query
  // is paired with its own value list.
  if (!chapter_id) return detail::list_once(path, kByBookSql, {book_id}, map_book_presence_row);
  return detail::list_once(path, kByChapterSql, {book_id, *chapter_id}, map_chapter_presence_row);
}

db::DbResult<std::vector<CharacterPresenceLog>> list_presence_by_character(
    const std::string& path, const std::string& character_id) {
  return detail::list_once(path, kByCharacterSql, {character_id}, map_character_presence_row);
}

}  // namespace penlark::repositories::character
