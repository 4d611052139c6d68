// Snapshots of a character's arc by chapter (table character_arc_snapshots).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/character_arc.h"

namespace penlark::repositories::character {

// Writes every member as given; an existing id fails on the primary key.
db::DbStatus create_arc_snapshot(const std::string& path, const CharacterArcSnapshot& s);
// Chapter index ascending, then oldest first.
db::DbResult<std::vector<CharacterArcSnapshot>> list_arc_snapshots(const std::string& path,
                                                                   const std::string& character_id);
// Highest chapter index, latest among those; none when the character has no snapshot.
db::DbResult<std::optional<CharacterArcSnapshot>> get_latest_arc_snapshot(
    const std::string& path, const std::string& character_id);

// Columns id, user_id, book_id, character_id, chapter_index, arc_summary, growth_stage,
// unresolved_conflict, created_at.
CharacterArcSnapshot map_arc_snapshot_row(db::Row& r);

}  // namespace penlark::repositories::character
