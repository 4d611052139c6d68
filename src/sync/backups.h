// Backups of replaced stores: "<store>.<UTC %Y%m%d_%H%M%S>" beside the store ("_2", "_3"…
// when the second is taken), each a whole database. A backup is written under a temporary
// name in the private transfer folder and synced before it is linked (or, without links,
// renamed) to its final name (never over another file) and the folder synced, so no file under a
// backup name is ever half written. The newest kBackupsKept stay; older ones go after a successful
// import.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "sync/error.h"
#include "sync/transfer_files.h"

namespace penlark::sync {

inline constexpr std::size_t kBackupsKept = 5;

// "<target>.<%Y%m%d_%H%M%S>" (tamberly.db.20250314_081502) for the UTC time `now`.
std::string make_backup_path(const std::string& target, UtcTime now);

// Whether `name` is a backup name of the store `target` (with or without a "_N" suffix).
bool is_backup_name(std::string_view name, const std::string& target);

// Every page of `target` (SQLite's backup API, so a hot journal of the store is rolled back
// first) copied into a fresh private file of the transfer folder, synced.
SyncResult<TransferFile> copy_store_to_temporary_backup(const std::string& target);

// Gives `copy` its backup name beside `target` and syncs the store's folder; the path given.
// The name is taken by a hard link; where the file system refuses links, by a rename that
// never replaces a file.
SyncResult<std::string> publish_backup(TransferFile& copy, const std::string& target, UtcTime now);

// The two ways a backup takes its name, each 0 or -1 with errno set as the system calls do.
// Replaceable for tests; an empty step is the system's (link; renameat2 RENAME_NOREPLACE).
struct BackupNaming {
  std::function<int(const char* from, const char* to)> link;
  std::function<int(const char* from, const char* to)> rename_no_replace;
};
void set_backup_naming(BackupNaming naming);

// The backups beside `target`, newest first: by the time in their names, then their number.
std::vector<std::filesystem::path> list_backups(const std::string& target);

// Removes all but the kBackupsKept newest backups (never `just_made`); gives how many went.
std::size_t prune_backups(const std::string& target, const std::string& just_made);

// A database one can restore from: it opens (a hot journal beside it is rolled back), its
// integrity check is "ok" and it has the required tables.
bool is_whole_database(const std::string& path);

}  // namespace penlark::sync
