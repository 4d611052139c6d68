// Which file an open connection has, against the one its path names now: the store is
// replaced by renaming another file over its path, never by writing into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;

namespace penlark::db {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file at `path` now; none when nothing is there.
std::optional<FileIdentity> file_identity(const std::string& path);

// Whether the connection's file is no longer the one at its path (renamed over or removed).
bool file_replaced(sqlite3* db);

}  // namespace penlark::db
