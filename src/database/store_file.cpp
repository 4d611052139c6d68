/*
 * Tells files apart by device and inode, and asks SQLite whether an open database's file has
 * moved.
 */
#include "database/store_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace penlark::db {

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool file_replaced(sqlite3* db) {
  int moved = 0;
  // A null handle or a failed query counts as not replaced.
  return db && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

}  // namespace penlark::db
