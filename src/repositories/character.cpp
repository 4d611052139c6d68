/*
 * Stores characters and their profiles, and reads them back either alone or joined with part of
 * the profile. The functions here run a single SQL statement on a connection opened for that call,
 * so two calls share no transaction. The SELECT texts are built from two shared column lists, and
 * the two row readers take columns by position. A column added to or moved in a list therefore has
 * to change in its reader as well.
 */
#include "repositories/character.h"

#include "common/time_text.h"
#include "database/row_walk.h"
#include "repositories/character_queries.h"

namespace penlark::repositories::character {
namespace {

// The trailing space matters: the WHERE text is joined straight on by literal concatenation.
// Column order here is the index order in read_character.
#define PL_CHARACTER_SELECT                                                          \
  "SELECT id, user_id, book_id, name, role_type, importance, is_active, created_at " \
  "FROM characters "
// LEFT JOIN keeps characters that have no profile row; their three profile columns come back NULL.
#define PL_WITH_PROFILE_SELECT                                                          \
  "SELECT c.id, c.user_id, c.book_id, c.name, c.role_type, c.importance, c.is_active, " \
  "c.created_at, p.appearance, p.personality, p.background "                            \
  "FROM characters c LEFT JOIN character_profiles p ON c.id = p.character_id "

constexpr const char* kCharactersOfBookSql =
    PL_CHARACTER_SELECT "WHERE book_id = ? ORDER BY importance DESC, created_at DESC";
constexpr const char* kCharacterSql = PL_CHARACTER_SELECT "WHERE id = ?";
constexpr const char* kWithProfileOfBookSql =
    PL_WITH_PROFILE_SELECT "WHERE c.book_id = ? ORDER BY c.importance DESC, c.created_at DESC";
constexpr const char* kWithProfileSql = PL_WITH_PROFILE_SELECT "WHERE c.id = ?";

#undef PL_WITH_PROFILE_SELECT
#undef PL_CHARACTER_SELECT

Character read_character(db::Row& r) {
  return Character{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .name = r.text(3),
      .role_type = r.opt_text(4),
      .importance = r.int32(5),
      .is_active = r.boolean(6),
      .created_at = r.time_text(7),
  };
}

// Columns 8 to 10 are read as optional because they are NULL both for a missing profile and for an
// unset text; the record does not tell the two apart.
CharacterWithProfile read_with_profile(db::Row& r) {
  return CharacterWithProfile{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .name = r.text(3),
      .role_type = r.opt_text(4),
      .importance = r.int32(5),
      .is_active = r.boolean(6),
      .created_at = r.time_text(7),
      .appearance = r.opt_text(8),
      .personality = r.opt_text(9),
      .background = r.opt_text(10),
  };
}

}  // namespace

// created_at is text in the record but is bound as Unix time, the form time_text turns back into
// text on reading.
db::DbStatus create_character(const std::string& path, const Character& c) {
  return detail::execute_once(
      path,
      "INSERT INTO characters (id, user_id, book_id, name, role_type, importance, is_active, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {c.id, c.user_id, c.book_id, c.name, c.role_type, c.importance, c.is_active,
       datetime_text_to_unix(c.created_at)});
}

// The book, owner and creation time in the record are ignored. All four columns are overwritten,
// so an absent role_type clears the stored one.
db::DbStatus update_character(const std::string& path, const Character& c) {
  return detail::execute_once(
      path,
      "UPDATE characters SET name = ?1, role_type = ?2, importance = ?3, is_active = ?4 "
      "WHERE id = ?5",
      {c.name, c.role_type, c.importance, c.is_active, c.id});
}

// A profile left behind no longer shows in the joined reads, since they start from characters.
db::DbStatus delete_character(const std::string& path, const std::string& id) {
  return detail::execute_once(path, "DELETE FROM characters WHERE id = ?", {id});
}

db::DbResult<std::vector<Character>> list_characters_by_book(const std::string& path,
                                                             int64_t book_id) {
  return detail::list_once(path, kCharactersOfBookSql, {book_id}, read_character);
}

db::DbResult<std::optional<Character>> get_character(const std::string& path,
                                                     const std::string& id) {
  return detail::first_once(path, kCharacterSql, {id}, read_character);
}

// The connection stays open while visit runs. If opening fails, visit is not called at all.
db::DbStatus each_character_with_profile(
    const std::string& path, int64_t book_id,
    const std::function<void(const CharacterWithProfile&)>& visit) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_each(conn, kWithProfileOfBookSql, {book_id}, read_with_profile, visit);
}

db::DbResult<std::vector<CharacterWithProfile>> list_characters_with_profile(
    const std::string& path, int64_t book_id) {
  return detail::list_once(path, kWithProfileOfBookSql, {book_id}, read_with_profile);
}

// An empty result means there is no such character; one without a profile still gives a record,
// with its three profile texts empty.
db::DbResult<std::optional<CharacterWithProfile>> get_character_with_profile(
    const std::string& path, const std::string& id) {
  return detail::first_once(path, kWithProfileSql, {id}, read_with_profile);
}

// OR REPLACE drops the old row and inserts a new one, so nothing is merged: saving only appearance
// over a stored appearance and background leaves background NULL. Callers changing one text must
// pass the others too.
db::DbStatus upsert_character_profile(const std::string& path, const CharacterProfile& p) {
  return detail::execute_once(
      path,
      "INSERT OR REPLACE INTO character_profiles (character_id, user_id, book_id, appearance, "
      "personality, background, core_belief, speech_style, fixed_constraints) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {p.character_id, p.user_id, p.book_id, p.appearance, p.personality, p.background,
       p.core_belief, p.speech_style, p.fixed_constraints});
}

}  // namespace penlark::repositories::character
