// The current state of each character (table character_states).
#pragma once

#include <optional>
#include <string>

#include "database/connection.h"
#include "records/character_state.h"

namespace penlark::repositories::character {

// Inserts the character's first state; later saves replace the five texts, the chapter
// index and updated_at and keep the stored user_id and book_id. The existence check and
// the write run in one transaction on one connection, so two saves cannot both insert.
db::DbStatus save_character_state(const std::string& path, const CharacterState& s);
// The same check and write on a connection inside a transaction the caller holds.
db::DbStatus save_character_state(db::Connection& conn, const CharacterState& s);

// None when the character has no state row.
db::DbResult<std::optional<CharacterState>> get_character_state(const std::string& path,
                                                                const std::string& character_id);
db::DbResult<std::optional<CharacterState>> get_character_state(db::Connection& conn,
                                                                const std::string& character_id);

}  // namespace penlark::repositories::character
