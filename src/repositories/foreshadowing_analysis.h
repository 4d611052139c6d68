// Read-only analyses over a book's foreshadowing threads: counts by state and type, and
// the active threads a chapter may pay off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/foreshadowing.h"

namespace penlark::repositories::analysis {

// A count that cannot be read is 0; only opening the store fails the call.
db::DbResult<ForeshadowingStats> get_foreshadowing_stats(const std::string& path, int64_t book_id);

// Suggestions for the active threads whose title or description words occur in the
// chapter's text, in the threads' listing order. A chapter that is not the user's (or does
// not exist) has no text and gives no suggestion; a thread listing failure fails the call.
db::DbResult<std::vector<RecoverySuggestion>> detect_recovery(const std::string& path,
                                                              int64_t chapter_id, int64_t user_id);

}  // namespace penlark::repositories::analysis
