/*
 * Keeps one current state per character, inserting it on the first save and overwriting it
 * afterwards. The overload taking a path opens the connection and transaction, hands the work to
 * the overload taking a connection, then commits. Reading has the same two forms, so a caller
 * already inside a transaction can read and save on its own connection.
 */
#include "repositories/character_state.h"

#include "common/time_text.h"
#include "repositories/character_queries.h"

namespace penlark::repositories::character {

db::DbStatus save_character_state(const std::string& path, const CharacterState& s) {
  auto conn = PL_TRY(db::open_connection(path));
  // Immediate: the write lock is taken before the count, so no other connection can
  // insert the same character between the check and the write.
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  // A failed save returns here, before the commit, so its write is not kept.
  PL_CHECK(save_character_state(conn, s));
  return tx.commit();
}

// Does not commit. The caller's transaction should already hold the write lock, or another
// connection could insert between the count and the write.
db::DbStatus save_character_state(db::Connection& conn, const CharacterState& s) {
  // COUNT(*) gives exactly one row even when nothing matches, so query_one gets 0 for a new
  // character rather than a missing row.
  int32_t count =
      PL_TRY(db::query_one(conn, "SELECT COUNT(*) FROM character_states WHERE character_id = ?",
                           {s.character_id}, [](db::Row& r) { return r.int32(0); }));
  int64_t updated_at = datetime_text_to_unix(s.updated_at);
  if (count > 0) {
    // This replaces rather than merges: a state saved with only a motivation sets the other
    // optional columns to NULL. user_id and book_id are left out of SET, so different values in
    // the record have no effect.
    PL_TRY(db::execute(conn,
                       "UPDATE character_states SET physical_state = ?1, mental_state = ?2, "
                       "motivation = ?3, last_location = ?4, source_chapter_id = ?5, "
                       "source_chapter_index = ?6, updated_at = ?7 WHERE character_id = ?8",
                       {s.physical_state, s.mental_state, s.motivation, s.last_location,
                        s.source_chapter_id, s.source_chapter_index, updated_at, s.character_id}));
  } else {
    // The only place where the record's user_id and book_id are stored.
    PL_TRY(db::execute(
        conn,
        "INSERT INTO character_states (character_id, user_id, book_id, "
        "physical_state, mental_state, motivation, last_location, "
        "source_chapter_id, source_chapter_index, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {s.character_id, s.user_id, s.book_id, s.physical_state, s.mental_state, s.motivation,
         s.last_location, s.source_chapter_id, s.source_chapter_index, updated_at}));
  }
  return {};
}

namespace {

// Shared by both reads; the column order is the index order in map_character_state_row.
constexpr const char* kSelectState =
    "SELECT character_id, user_id, book_id, physical_state, mental_state, motivation, "
    "last_location, source_chapter_id, source_chapter_index, updated_at "
    "FROM character_states WHERE character_id = ?";

CharacterState map_character_state_row(db::Row& r) {
  return CharacterState{
      .character_id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .physical_state = r.opt_text(3),
      .mental_state = r.opt_text(4),
      .motivation = r.opt_text(5),
      .last_location = r.opt_text(6),
      .source_chapter_id = r.opt_text(7),
      .source_chapter_index = r.opt_int32(8),
      .updated_at = r.time_text(9),
  };
}

}  // namespace

db::DbResult<std::optional<CharacterState>> get_character_state(const std::string& path,
                                                                const std::string& character_id) {
  return detail::first_once(path, kSelectState, {character_id}, map_character_state_row);
}

// Run on the connection that did the saving, this also sees a state not yet committed.
db::DbResult<std::optional<CharacterState>> get_character_state(db::Connection& conn,
                                                                const std::string& character_id) {
  return db::query_optional(conn, kSelectState, {character_id}, map_character_state_row);
}

}  // namespace penlark::repositories::character
