// Database files opened by the transfer code itself: read-only for checks, and for the
// backup API's two ends; outside the connection helpers so a swap can use them while the
// store gate is closed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sync/error.h"

namespace penlark::sync {

// The engine's own files beside a database file "X": "X-journal", "X-wal", "X-shm".
inline constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

class RawDb {
 public:
  RawDb() = default;
  explicit RawDb(sqlite3* db) : db_(db) {}
  RawDb(RawDb&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  RawDb& operator=(RawDb&& o) noexcept;
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  ~RawDb() { close(); }
  sqlite3* get() const { return db_; }
  void close();

 private:
  sqlite3* db_ = nullptr;
};

// An existing file, read-only: nothing is created.
SyncResult<RawDb> open_read_only(const std::string& path);
// An existing file, read-write: nothing is created.
SyncResult<RawDb> open_existing(const std::string& path);

SyncError db_error(sqlite3* db);
SyncResult<int64_t> query_integer(RawDb& db, const char* sql, const char* bound_text = nullptr);
SyncResult<std::string> query_first_text(RawDb& db, const char* sql);
// The first column of every row, as text.
SyncResult<std::vector<std::string>> query_texts(RawDb& db, const char* sql,
                                                 const char* bound_text = nullptr);

// Copies every page of `from` into `to` in one step of SQLite's backup API (a consistent
// snapshot: the source's read lock is held throughout, writers wait).
SyncStatusResult backup_all(RawDb& from, RawDb& to);

}  // namespace penlark::sync
