// The home screen's recent writings: books of every user with their latest chapter title,
// chapter count, update time and number of story characters.
#pragma once

#include <cstdint>
#include <vector>

#include "database/connection.h"
#include "records/manuscript.h"
#include "repositories/staged_query.h"

namespace penlark::repositories::home {

// Most recently updated first, at most `limit` (negative: no limit).
Staged<std::vector<RecentWriting>> list_recent_writings(db::Connection& conn, int64_t limit);

// Columns book id, title, last_chapter (NULL: "暂无章节"), chapter_count, updated_at,
// character_count.
RecentWriting map_recent_writing_row(db::Row& r);

}  // namespace penlark::repositories::home
