// Replacing the store with a received database. The store is never lost: the received file
// is unpacked into a private 0600 file (capped in size, free space checked), verified
// read-only, prepared as at start-up, the old store backed up with SQLite's backup API into a
// private file that takes its backup name only once whole (the five newest backups kept), and
// the new file renamed over the store (never deleted first), with file and folder synced.
// While the swap runs no connection of ours is open on any store; one that waited opens the
// new store. On any failure the old store stays byte-identical and no temporary file stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "sync/backups.h"
#include "sync/error.h"
#include "sync/progress.h"

namespace penlark::sync {

// The default cap on the unpacked size; the setting PENLARK_IMPORT_MAX_BYTES overrides it.
inline constexpr uint64_t kDefaultMaxUnpackedBytes = 4ull << 30;
uint64_t configured_max_unpacked_bytes();

struct ImportOptions {
  bool backup = true;
  bool verify = true;
  uint64_t max_unpacked_bytes = configured_max_unpacked_bytes();
  // What the backup's name is stamped with: the program's one clock, which the caller hands on.
  UtcClock clock;
};

struct ImportReport {
  SyncStep step;
  uint8_t percent;
  uint64_t bytes;
};
using ImportProgress = std::function<void(const ImportReport&)>;

// The steps of an import, in order, for the fault-injection hook.
enum class ImportStage {
  Unpacked,      // the received file is unpacked into the private file
  Verified,      // the private file passed the read-only checks
  Prepared,      // the private file was prepared as at start-up
  GateClosed,    // no connection of ours is open; new ones wait
  BackupCopied,  // the old store is copied into a private file and synced
  BackedUp,      // that copy has its backup name beside the store, the folder synced
  JournalsGone,  // stale journal files of the store are removed
  Renamed,       // the new file is renamed over the store
  DirSynced,     // the folder entry is on disk
};
// Called after each stage; a failure it returns ends the import there as that stage's
// failure would. Tests only.
using ImportFaultHook = std::function<SyncStatusResult(ImportStage)>;
void set_import_fault_hook(ImportFaultHook hook);

// The read-only checks: not empty, user_version 14, integrity_check "ok", required tables,
// and every column the program reads in the tables the file has ("缺少列: table.column").
SyncStatusResult verify_imported_database(const std::string& path);

// Gives the path of the backup made ("" when there was no store to back up).
SyncResult<std::string> import_database(const std::string& source, const std::string& target,
                                        const ImportOptions& options,
                                        const ImportProgress& progress);

// The same import with every report written to the tracker before it goes on. Blocking:
// call it on a worker of the blocking pool.
SyncResult<std::string> import_database_with_route_progress(const std::string& source,
                                                            const std::string& target,
                                                            const ImportOptions& options,
                                                            SyncProgressTracker& tracker);

}  // namespace penlark::sync
