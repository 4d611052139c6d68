// Appearances of characters in chapters (table character_presence_logs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/character_presence.h"

namespace penlark::repositories::character {

// Writes every member as given; an existing id fails on the primary key.
db::DbStatus create_presence_log(const std::string& path, const CharacterPresenceLog& log);

// Removes the logs of one chapter of the book (its chapter_id text), whatever their
// character; gives how many went. No matching row is no failure.
db::DbResult<int64_t> delete_chapter_presence_logs(const std::string& path, int64_t book_id,
                                                   const std::string& chapter_id);

// The book's logs, or only those whose chapter_id equals the given text (an empty text
// included); highest chapter index first, then newest first.
db::DbResult<std::vector<CharacterPresenceLog>> list_presence_logs(
    const std::string& path, int64_t book_id, const std::optional<std::string>& chapter_id);

// Every log of the character, whatever the book; same order.
db::DbResult<std::vector<CharacterPresenceLog>> list_presence_by_character(
    const std::string& path, const std::string& character_id);

// Columns id, user_id, book_id, character_id, chapter_id, chapter_index, presence_type,
// action_summary, location, target_character_id, created_at. The three listings share it.
CharacterPresenceLog map_character_presence_row(db::Row& r);
inline CharacterPresenceLog map_book_presence_row(db::Row& r) {
  return map_character_presence_row(r);
}
inline CharacterPresenceLog map_chapter_presence_row(db::Row& r) {
  return map_character_presence_row(r);
}

}  // namespace penlark::repositories::character
