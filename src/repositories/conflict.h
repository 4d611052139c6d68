// Continuity conflicts of a book's chapters (table conflict_records).
//
// Every function opens its own connection and returns the database failure unchanged. The
// repository fills the detection time and "pending" of a new record, the settling time of a
// status change and the purge's cut-off itself, from the system clock in whole UTC seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/conflict.h"

namespace penlark::repositories::conflict {

// The stored record, detected at `now` (Unix seconds), built from the request without reading
// the row back.
db::DbResult<ConflictRecord> insert_conflict(const std::string& path, CreateConflictRequest req,
                                             int64_t now);
// The same inside the caller's transaction.
db::DbResult<ConflictRecord> insert_conflict(db::Connection& conn, CreateConflictRequest req,
                                             int64_t now);
// All or nothing: one transaction on one connection; records in request order.
db::DbResult<std::vector<ConflictRecord>> batch_insert_conflicts(
    const std::string& path, std::vector<CreateConflictRequest> requests, int64_t now);

// Most severe first ("critical", "major", "minor", then any other text), newest first within
// one severity. Records whose chapter row is missing are not found.
// The same list handed on row by row, none kept (for the list's answer).
db::DbStatus each_conflict_of_book(const std::string& path, int64_t book_id,
                                   const std::optional<std::string>& status,
                                   const std::function<void(const ConflictRecord&)>& visit);
db::DbResult<std::vector<ConflictRecord>> list_conflicts_by_book(
    const std::string& path, int64_t book_id, const std::optional<std::string>& status);
db::DbResult<std::vector<ConflictRecord>> list_conflicts_by_chapter(const std::string& path,
                                                                    int64_t chapter_id);
db::DbResult<std::vector<ConflictRecord>> list_conflicts_by_chapter(db::Connection& conn,
                                                                    int64_t chapter_id);

// Exactly "resolved" or "ignored" stamps resolved_at with `now`; any other text clears it.
db::DbStatus set_conflict_status(const std::string& path, int64_t id, const std::string& status,
                                 int64_t now);
// Deletes resolved and ignored records settled before `now` - days × 86400.
db::DbResult<uint64_t> purge_resolved_conflicts(const std::string& path, int32_t days, int64_t now);
db::DbStatus delete_conflict(const std::string& path, int64_t id);
db::DbStatus delete_conflict(db::Connection& conn, int64_t id);

}  // namespace penlark::repositories::conflict
