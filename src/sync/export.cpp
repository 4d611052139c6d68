#include "sync/export.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "database/store_gate.h"
#include "sync/gzip_stream.h"
#include "sync/sqlite_file.h"
#include "sync/transfer_files.h"

namespace penlark::sync {
namespace {

constexpr int kExpectedVersion = 14;

SyncResult<uint64_t> file_size_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SyncError::io_errno(errno));
  return static_cast<uint64_t>(st.st_size);
}

// Version and tables of an open database (the checks export and import share).
SyncStatusResult check_version(RawDb& db) {
  auto version = PL_TRY(query_integer(db, "PRAGMA user_version"));
  if (version != kExpectedVersion)
    return fail(SyncError::validation(
        fmt::format("数据库版本不匹配：期望 {}，实际 {}", kExpectedVersion, version)));
  return {};
}

SyncStatusResult check_tables(RawDb& db) {
  for (const char* table : kRequiredTables) {
    auto n = PL_TRY(query_integer(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", table));
    if (n == 0) return fail(SyncError::validation(fmt::format("缺少表: {}", table)));
  }
  return {};
}

}  // namespace

SyncResult<uint64_t> validate_database_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SyncError::validation("数据库文件不存在"));
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return fail(SyncError::validation("数据库文件为空"));
  auto db = PL_TRY(open_read_only(path));
  PL_CHECK(check_version(db));
  PL_CHECK(check_tables(db));
  return size;
}

SyncResult<DatabaseSummary> read_database_summary(const std::string& path) {
  db::GatePass pass = db::GatePass::enter();
  auto db = PL_TRY(open_read_only(path));
  DatabaseSummary s;
  s.user_version = static_cast<int32_t>(PL_TRY(query_integer(db, "PRAGMA user_version")));
  s.table_count = static_cast<int32_t>(
      PL_TRY(query_integer(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'")));
  s.record_count = PL_TRY(query_integer(db,
                                        "SELECT SUM(cnt) FROM (\n"
                                        "            SELECT COUNT(*) as cnt FROM books\n"
                                        "            UNION ALL\n"
                                        "            SELECT COUNT(*) FROM chapters\n"
                                        "            UNION ALL\n"
                                        "            SELECT COUNT(*) FROM characters\n"
                                        "        )"));
  db.close();
  s.file_size = PL_TRY(file_size_of(path));
  return s;
}

SyncResult<ExportedCopy> copy_database_file_compressed(const std::string& source,
                                                       const std::string& dest,
                                                       const ExportOptions& options) {
  PL_TRY(validate_database_file(source));

  // The snapshot: every page of the store as of one moment, through SQLite's backup API,
  // so a write running meanwhile is either wholly in it or not at all.
  auto snapshot = PL_TRY(create_transfer_file(source, "snapshot_", "db"));
  {
    db::GatePass pass = db::GatePass::enter();
    auto from = PL_TRY(open_read_only(source));
    auto to = PL_TRY(open_existing(snapshot.path_text()));
    PL_CHECK(backup_all(from, to));
  }
  ExportedCopy copy;
  copy.database_bytes = PL_TRY(validate_database_file(snapshot.path_text()));
  {
    auto db = PL_TRY(open_read_only(snapshot.path_text()));
    copy.user_version = static_cast<int32_t>(PL_TRY(query_integer(db, "PRAGMA user_version")));
  }

  // Written beside the destination under a name of its own, then renamed into place, so a
  // reader of `dest` never sees half a file.
  std::string part = dest + ".part-" + snapshot.path().stem().string().substr(9);
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(SyncError::io_errno(errno));
  ::close(fd);
  TransferFile part_file{std::filesystem::path(part)};
  if (options.compress) {
    int level = options.level >= 1 && options.level <= 9 ? options.level : 6;
    copy.file_bytes = PL_TRY(gzip_file(snapshot.path_text(), part, level));
  } else {
    copy.file_bytes = PL_TRY(copy_file_plain(snapshot.path_text(), part));
  }
  if (::rename(part.c_str(), dest.c_str()) != 0) return fail(SyncError::io_errno(errno));
  part_file.keep();
  return copy;
}

}  // namespace penlark::sync
