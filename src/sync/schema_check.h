// Whether a received database has what the program reads: every column of the program's own
// schema in each of its tables that the file holds. Tables the file lacks, and columns that
// preparation adds, are left to preparation; extra tables and columns are allowed (a newer
// phone may add some).
#pragma once

#include <optional>
#include <string>

#include "database/connection.h"
#include "sync/error.h"

namespace penlark::sync {

// The first column the file lacks, as "table.column", in schema order; nullopt when none.
SyncResult<std::optional<std::string>> first_missing_read_column(db::Connection& file);

}  // namespace penlark::sync
