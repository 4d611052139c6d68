/*
 * Keeps the aliases of characters, adding a given alias text to a character only once. Adding
 * needs a look-up and a write, so it holds one connection and transaction over both, while
 * deleting and listing run as single statements. The id that adding returns may differ from the
 * one passed in, so callers should go on with the returned id.
 */
#include "repositories/character_alias.h"

#include "common/time_text.h"
#include "repositories/character_queries.h"

namespace penlark::repositories::character {

CharacterAlias map_character_alias_row(db::Row& r) {
  return CharacterAlias{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .character_id = r.text(3),
      .alias = r.text(4),
      .alias_type = r.text(5),
      .created_at = r.time_text(6),
  };
}

namespace {

constexpr const char* kInsert =
    "INSERT INTO character_aliases (id, user_id, book_id, character_id, alias, alias_type, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// The order here must follow ?1 to ?7 in kInsert.
db::Params insert_values(const CharacterAlias& a) {
  return {a.id,
          a.user_id,
          a.book_id,
          a.character_id,
          a.alias,
          a.alias_type,
          datetime_text_to_unix(a.created_at)};
}

}  // namespace

db::DbResult<std::string> add_alias(const std::string& path, const CharacterAlias& a) {
  auto conn = PL_TRY(db::open_connection(path));
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  // Only character and text are compared: adding a stored text again with another alias_type gives
  // the old id and leaves the old type.
  auto stored = PL_TRY(db::query_optional(
      conn, "SELECT id FROM character_aliases WHERE character_id = ?1 AND alias = ?2 LIMIT 1",
      {a.character_id, a.alias}, [](db::Row& r) { return r.text(0); }));
  // Leaves without a commit, as nothing has been written.
  if (stored) return *stored;
  PL_TRY(db::execute(conn, kInsert, insert_values(a)));
  // The new id is given only after the commit succeeds; a failed commit is returned instead.
  PL_CHECK(tx.commit());
  return a.id;
}

db::DbStatus delete_alias(const std::string& path, const std::string& id) {
  return detail::execute_once(path, "DELETE FROM character_aliases WHERE id = ?", {id});
}

db::DbResult<std::vector<CharacterAlias>> list_aliases(const std::string& path,
                                                       const std::string& character_id) {
  return detail::list_once(
      path,
      "SELECT id, user_id, book_id, character_id, alias, alias_type, created_at "
      "FROM character_aliases WHERE character_id = ? ORDER BY created_at DESC",
      {character_id}, map_character_alias_row);
}

}  // namespace penlark::repositories::character
