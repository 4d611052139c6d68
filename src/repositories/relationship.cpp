/*
 * Stores and reads the directed relations between characters as rows of one table. Saving looks
 * for the row that already joins the same two characters in the same book, then rewrites that row
 * or inserts a new one, under one transaction. Updates and deletes go straight to a row by its id,
 * and matching no row is not an error. Reads share one column list, and the row mapper picks its
 * cells by position in that list. Times are text in the record and Unix numbers in the table.
 */
#include "repositories/relationship.h"

#include "common/time_text.h"
#include "repositories/character_queries.h"

namespace penlark::repositories::character {

// Cells are taken by position, so kSelect and this list must change together. The opt_ readers
// serve the fields that may be absent.
CharacterRelationship map_relationship_row(db::Row& r) {
  return CharacterRelationship{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .from_character_id = r.text(3),
      .to_character_id = r.text(4),
      .relation_type = r.text(5),
      .trust_level = r.int32(6),
      .description = r.opt_text(7),
      .source_chapter_id = r.opt_text(8),
      .source_chapter_index = r.opt_int32(9),
      .updated_at = r.time_text(10),
  };
}

namespace {

constexpr const char* kInsert =
    "INSERT INTO character_relationships (id, user_id, book_id, from_character_id, "
    "to_character_id, relation_type, trust_level, description, source_chapter_id, "
    "source_chapter_index, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// The order is that of ?1 to ?11 in kInsert; a value moved here lands in another column.
db::Params insert_values(const CharacterRelationship& rel) {
  return {rel.id,
          rel.user_id,
          rel.book_id,
          rel.from_character_id,
          rel.to_character_id,
          rel.relation_type,
          rel.trust_level,
          rel.description,
          rel.source_chapter_id,
          rel.source_chapter_index,
          datetime_text_to_unix(rel.updated_at)};
}

}  // namespace

db::DbResult<std::string> save_relationship(const std::string& path,
                                            const CharacterRelationship& rel) {
  auto conn = PL_TRY(db::open_connection(path));
  // Immediate takes the write lock before the look-up, so no other connection can insert the same
  // pair between the SELECT and the write.
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  auto stored = PL_TRY(db::query_optional(
      conn,
      "SELECT id FROM character_relationships WHERE book_id = ?1 AND from_character_id = ?2 "
      "AND to_character_id = ?3 ORDER BY rowid LIMIT 1",
      {rel.book_id, rel.from_character_id, rel.to_character_id},
      [](db::Row& r) { return r.text(0); }));
  if (stored) {
    // The source chapter is written here too, which kUpdate leaves alone, so the two statements
    // are not interchangeable.
    PL_TRY(db::execute(conn,
                       "UPDATE character_relationships SET relation_type = ?1, trust_level = ?2, "
                       "description = ?3, source_chapter_id = ?4, source_chapter_index = ?5, "
                       "updated_at = ?6 WHERE id = ?7",
                       {rel.relation_type, rel.trust_level, rel.description, rel.source_chapter_id,
                        rel.source_chapter_index, datetime_text_to_unix(rel.updated_at), *stored}));
  } else {
    PL_TRY(db::execute(conn, kInsert, insert_values(rel)));
  }
  PL_CHECK(tx.commit());
  // With row r1 stored for the pair and rel.id r2, r1 is rewritten and returned, and r2 is not
  // stored. Callers must go on with the returned id.
  return stored ? *stored : rel.id;
}

namespace {

constexpr const char* kUpdate =
    "UPDATE character_relationships SET relation_type = ?1, trust_level = ?2, "
    "description = ?3, updated_at = ?4 WHERE id = ?5";

constexpr const char* kSelect =
    "SELECT id, user_id, book_id, from_character_id, to_character_id, relation_type, "
    "trust_level, description, source_chapter_id, source_chapter_index, updated_at "
    "FROM character_relationships ";

db::Params update_values(const CharacterRelationship& rel) {
  return {rel.relation_type, rel.trust_level, rel.description,
          datetime_text_to_unix(rel.updated_at), rel.id};
}

}  // namespace

db::DbStatus update_relationship(const std::string& path, const CharacterRelationship& rel) {
  return detail::execute_once(path, kUpdate, update_values(rel));
}

db::DbStatus update_relationship(db::Connection& conn, const CharacterRelationship& rel) {
  PL_TRY(db::execute(conn, kUpdate, update_values(rel)));
  return {};
}

db::DbResult<std::optional<CharacterRelationship>> get_relationship(db::Connection& conn,
                                                                    const std::string& id) {
  return db::query_optional(conn, std::string(kSelect) + "WHERE id = ?", {id},
                            map_relationship_row);
}

db::DbStatus delete_relationship(const std::string& path, const std::string& id) {
  return detail::execute_once(path, "DELETE FROM character_relationships WHERE id = ?", {id});
}

db::DbResult<std::vector<CharacterRelationship>> get_character_relationships(
    const std::string& path, const std::string& character_id) {
  return detail::list_once(path, std::string(kSelect) + "WHERE from_character_id = ?",
                           {character_id}, map_relationship_row);
}

}  // namespace penlark::repositories::character
