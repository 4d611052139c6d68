// Transfer files of the store: the fitness check, the summary and the export copy.
#pragma once

#include <cstdint>
#include <string>

#include "sync/error.h"

namespace penlark::sync {

struct DatabaseSummary {
  uint64_t file_size = 0;
  int32_t user_version = 0;
  int32_t table_count = 0;
  int64_t record_count = 0;
};

struct ExportOptions {
  bool compress = true;
  uint8_t level = 6;  // 1 to 9; anything else is 6
};

// What an export wrote: the database the copy holds (the snapshot, which is what the
// phone receives), and the bytes of the file written.
struct ExportedCopy {
  uint64_t database_bytes = 0;
  int32_t user_version = 0;
  uint64_t file_bytes = 0;
};

// Exists, not empty, and passes sync/store_check.h without the integrity check (a store file
// of this program's own, read as it is sent). Gives the file's size. Opens the
// file read-only and never creates it.
SyncResult<uint64_t> validate_database_file(const std::string& path);

// user_version, table count, rows of books + chapters + characters, file size. Read-only;
// a missing file fails (Database) and is not created.
SyncResult<DatabaseSummary> read_database_summary(const std::string& path);

// Copies the store into `dest`: a consistent snapshot taken with SQLite's backup API (never
// the live file's bytes), validated, then streamed into `dest` gzip-compressed or plain
// (0600, written beside `dest` and renamed into place). Memory does not grow with the store.
// The snapshot lives in the private transfer folder beside `source` and is removed.
SyncResult<ExportedCopy> copy_database_file_compressed(const std::string& source,
                                                       const std::string& dest,
                                                       const ExportOptions& options = {});

}  // namespace penlark::sync
