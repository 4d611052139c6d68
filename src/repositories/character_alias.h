// Other names of characters (table character_aliases).
#pragma once

#include <string>
#include <vector>

#include "database/connection.h"
#include "records/character_alias.h"

namespace penlark::repositories::character {

// The alias once per character: when the character already has that alias text, nothing is
// written and the stored one's id is given; otherwise alias is inserted as given and its id
// given (an existing id fails on the primary key).
// The look-up and the insert share one immediate transaction.
db::DbResult<std::string> add_alias(const std::string& path, const CharacterAlias& alias);
// No matching row is no failure.
db::DbStatus delete_alias(const std::string& path, const std::string& id);
// Newest created_at first.
db::DbResult<std::vector<CharacterAlias>> list_aliases(const std::string& path,
                                                       const std::string& character_id);

// Columns id, user_id, book_id, character_id, alias, alias_type (non-null), created_at.
CharacterAlias map_character_alias_row(db::Row& r);

}  // namespace penlark::repositories::character
