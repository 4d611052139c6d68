// Where transfer files live: a private folder of the app's data folder (never a shared
// temporary folder), each file created new with a unique name and mode 0600.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sync/error.h"

namespace penlark::sync {

// "transfer" beside the store, made 0700 when missing. One that is a symbolic link, not a
// folder, owned by another user or open to group or others is refused with Io, not trusted.
SyncResult<std::filesystem::path> transfer_dir(const std::string& db_path);

// A fresh empty 0600 file "<prefix><unique>.<suffix>" in transfer_dir, removed when the
// value is destroyed unless keep() was called. Move-only.
class TransferFile {
 public:
  TransferFile() = default;
  explicit TransferFile(std::filesystem::path p) : path_(std::move(p)) {}
  TransferFile(TransferFile&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TransferFile& operator=(TransferFile&& o) noexcept;
  TransferFile(const TransferFile&) = delete;
  TransferFile& operator=(const TransferFile&) = delete;
  ~TransferFile() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  std::string path_text() const { return path_.string(); }
  // Hands the file over: it is no longer removed here.
  std::filesystem::path keep();
  void remove();

 private:
  std::filesystem::path path_;
};

// Every prefix given to create_transfer_file: the start-up sweep removes files of these names
// only, so a new kind of transfer file adds its prefix here.
inline constexpr std::string_view kTransferPrefixes[] = {
    "tamberly_push_", "tamberly_upload_", "tamberly_export_", "tamberly_pull_",
    "unpack_",        "snapshot_",        "push_out_",        "backup_",
};

// A name create_transfer_file makes with `prefix` ("<prefix><16 hex>.db…"), or a file made
// from one (a ".part-…" copy, a journal).
bool is_transfer_file_name(std::string_view name, std::string_view prefix);

SyncResult<TransferFile> create_transfer_file(const std::string& db_path, std::string_view prefix,
                                              std::string_view suffix = "db.gz");

// Flushes a file's data and then its folder's entry to disk.
SyncStatusResult fsync_file(const std::filesystem::path& path);
SyncStatusResult fsync_dir(const std::filesystem::path& dir);

// Free bytes of the file system holding `dir`.
SyncResult<uint64_t> free_space(const std::filesystem::path& dir);

}  // namespace penlark::sync
