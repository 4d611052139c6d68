// The earlier schema's single worldview table (worldview_entries), read, never written, by
// the migration into the element tables. The current schema does not create it.
#pragma once

#include <cstdint>
#include <vector>

#include "database/connection.h"
#include "records/world.h"
#include "repositories/staged_query.h"

namespace penlark::repositories::worldview {

// Whether the table exists. Only a failing prepare is an error; a failing run reads as absent.
db::DbResult<bool> legacy_table_present(db::Connection& conn);

// The book's legacy rows by row number, read whole before anything is copied.
Staged<std::vector<LegacyWorldviewEntry>> list_legacy_entries(db::Connection& conn,
                                                              int64_t book_id);

// Columns id, user_id, book_id, name, description, entry_type, first_chapter_index,
// importance, created_at, each of its one storage type (a NULL name or an integer created_at
// fails the read).
LegacyWorldviewEntry map_legacy_worldview_entry_row(db::Row& r);

}  // namespace penlark::repositories::worldview
