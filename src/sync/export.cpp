#include "sync/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "database/connection.h"
#include "database/store_gate.h"
#include "sync/gzip_stream.h"
#include "sync/store_check.h"
#include "sync/transfer_files.h"

namespace penlark::sync {
namespace {

SyncResult<uint64_t> file_size_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SyncError::io_errno(errno));
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

SyncResult<uint64_t> validate_database_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SyncError::validation("数据库文件不存在"));
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return fail(SyncError::validation("数据库文件为空"));
  auto file = PL_TRY(from_db(db::open_file(path, db::FileOpening::ReadOnly)));
  PL_CHECK(check_store_file(file, {.version = true, .integrity = false}));
  return size;
}

SyncResult<DatabaseSummary> read_database_summary(const std::string& path) {
  db::GatePass pass = db::GatePass::enter();
  DatabaseSummary s;
  {
    auto file = PL_TRY(from_db(db::open_file(path, db::FileOpening::ReadOnly)));
    s.user_version =
        static_cast<int32_t>(PL_TRY(from_db(db::query_int(file, "PRAGMA user_version"))));
    s.table_count = static_cast<int32_t>(PL_TRY(
        from_db(db::query_int(file, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"))));
    s.record_count = PL_TRY(from_db(db::query_int(file,
                                                  "SELECT SUM(cnt) FROM (\n"
                                                  "            SELECT COUNT(*) as cnt FROM books\n"
                                                  "            UNION ALL\n"
                                                  "            SELECT COUNT(*) FROM chapters\n"
                                                  "            UNION ALL\n"
                                                  "            SELECT COUNT(*) FROM characters\n"
                                                  "        )")));
  }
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
    auto from = PL_TRY(from_db(db::open_file(source, db::FileOpening::ReadOnly)));
    auto to = PL_TRY(from_db(db::open_file(snapshot.path_text(), db::FileOpening::ReadWrite)));
    PL_CHECK(from_db(db::copy_all_pages(from, to)));
  }
  ExportedCopy copy;
  copy.database_bytes = PL_TRY(validate_database_file(snapshot.path_text()));
  {
    auto file = PL_TRY(from_db(db::open_file(snapshot.path_text(), db::FileOpening::ReadOnly)));
    copy.user_version =
        static_cast<int32_t>(PL_TRY(from_db(db::query_int(file, "PRAGMA user_version"))));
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
