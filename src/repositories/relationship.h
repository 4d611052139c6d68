// Directed relations between characters (table character_relationships).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/character_relationship.h"

namespace penlark::repositories::character {

// The relation from rel's first character to its second in rel's book, written once: a stored
// one (the first written, when earlier versions left several) takes rel's type, trust, description,
// source chapter and time and keeps its id; without one rel is inserted as given (an existing
// id fails on the primary key). Gives the id of the row written. The look-up and the write share
// one immediate transaction.
db::DbResult<std::string> save_relationship(const std::string& path,
                                            const CharacterRelationship& rel);
// Writes relation_type, trust_level, description (absent clears it) and updated_at of the
// row with rel.id and nothing else; no row is no failure.
db::DbStatus update_relationship(const std::string& path, const CharacterRelationship& rel);
// The same on a connection the caller holds (inside its transaction).
db::DbStatus update_relationship(db::Connection& conn, const CharacterRelationship& rel);
// The relation with that id, whatever its characters; none when there is none.
db::DbResult<std::optional<CharacterRelationship>> get_relationship(db::Connection& conn,
                                                                    const std::string& id);
db::DbStatus delete_relationship(const std::string& path, const std::string& id);
// Only the relations that start from the character, in no fixed order.
db::DbResult<std::vector<CharacterRelationship>> get_character_relationships(
    const std::string& path, const std::string& character_id);

// Columns id, user_id, book_id, from_character_id, to_character_id, relation_type,
// trust_level, description, source_chapter_id, source_chapter_index, updated_at.
CharacterRelationship map_relationship_row(db::Row& r);

}  // namespace penlark::repositories::character
