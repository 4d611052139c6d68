// What an interrupted earlier run left behind: transfer files of ours in the private transfer
// folder (received pushes and uploads, unpacked imports, snapshots, temporary backups and
// their journals), and beside the store the journals of backups. Only our own names, only
// regular files, and links are never followed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace penlark::sync {

struct SweepResult {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// Removes the files of the transfer folder named with one of `prefixes`. A transfer folder
// that is a link or not private is left alone.
SweepResult remove_transfer_files(const std::string& db_path,
                                  std::span<const std::string_view> prefixes);

// Beside the store: a backup with a journal beside it is opened (rolling the journal back)
// and kept only when it is a whole database; a backup-named file that is not a database
// file at all goes; journals of backups that no longer exist go. The store's own journal is
// left to the engine.
SweepResult sweep_backup_leftovers(const std::string& db_path);

// Both sweeps, for start-up before the servers listen; prints one line when anything went.
SweepResult sweep_leftovers_at_start(const std::string& db_path);

}  // namespace penlark::sync
