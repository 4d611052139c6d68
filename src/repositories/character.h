// Characters and their profiles (tables characters and character_profiles).
//
// Every function opens its own connection on the given database path and returns the
// database failure unchanged; callers add their own action text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/character.h"

namespace penlark::repositories::character {

// created_at that does not parse as "%Y-%m-%d %H:%M:%S" is stored as the current time.
db::DbStatus create_character(const std::string& path, const Character& c);
// Changes name, role_type, importance and is_active of the row with c.id; no row is no failure.
db::DbStatus update_character(const std::string& path, const Character& c);
// Removes the characters row only; its satellite rows stay.
db::DbStatus delete_character(const std::string& path, const std::string& id);

// Importance descending, then newest first.
db::DbResult<std::vector<Character>> list_characters_by_book(const std::string& path,
                                                             int64_t book_id);
db::DbResult<std::optional<Character>> get_character(const std::string& path,
                                                     const std::string& id);

// The same list handed on row by row, none kept (for the list's answer).
db::DbStatus each_character_with_profile(
    const std::string& path, int64_t book_id,
    const std::function<void(const CharacterWithProfile&)>& visit);
db::DbResult<std::vector<CharacterWithProfile>> list_characters_with_profile(
    const std::string& path, int64_t book_id);
db::DbResult<std::optional<CharacterWithProfile>> get_character_with_profile(
    const std::string& path, const std::string& id);

// Replaces the character's whole profile row; absent texts become NULL.
db::DbStatus upsert_character_profile(const std::string& path, const CharacterProfile& p);

}  // namespace penlark::repositories::character
