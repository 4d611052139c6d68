#include "sync/backups.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <tuple>

#include "database/connection.h"
#include "sync/store_check.h"

namespace penlark::sync {
namespace fs = std::filesystem;
namespace {

// "tamberly." for "tamberly.db": make_backup_path puts "db.<stamp>" after it.
std::string backup_prefix(const std::string& target) {
  return fs::path(target).stem().string() + ".db.";
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The time stamp and the number of a backup name ("_N", 1 without it); `name` checked first.
std::pair<std::string, unsigned long> backup_order(std::string_view name, std::size_t prefix) {
  std::string_view rest = name.substr(prefix);
  std::string stamp(rest.substr(0, 15));
  unsigned long n = 1;
  if (rest.size() > 15) n = std::stoul(std::string(rest.substr(16, 9)));
  return {stamp, n};
}

fs::path folder_of(const std::string& target) {
  fs::path parent = fs::path(target).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::mutex& naming_mutex() {
  static std::mutex m;
  return m;
}
BackupNaming& naming_slot() {
  static BackupNaming n;
  return n;
}

int system_rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  return -1;
}

// Where the kernel or the file system lacks the flag: the name is first taken by an exclusive
// create, so the rename replaces only that empty file of ours. A crash between the two leaves
// an empty file under the name, which is no database file and goes at the next start.
int rename_over_own_placeholder(const char* from, const char* to) {
  int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;  // EEXIST moves the number on
  ::close(fd);
  if (::rename(from, to) == 0) return 0;
  int err = errno;
  ::unlink(to);
  errno = err;
  return -1;
}

// A file system without hard links (FAT, some network and FUSE ones) says so in one of these.
bool links_refused(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV || err == EMLINK;
}

bool flag_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Gives `from` the name `to` without ever replacing a file there: 0, or -1 with errno (EEXIST
// when the name is taken). `moved` tells whether `from` is gone (renamed) or still there.
int take_name(const BackupNaming& naming, const char* from, const char* to, bool& moved) {
  moved = false;
  int rc = naming.link ? naming.link(from, to) : ::link(from, to);
  if (rc == 0 || !links_refused(errno)) return rc;
  rc = naming.rename_no_replace ? naming.rename_no_replace(from, to)
                                : system_rename_no_replace(from, to);
  if (rc != 0 && flag_unsupported(errno)) rc = rename_over_own_placeholder(from, to);
  moved = rc == 0;
  return rc;
}

}  // namespace

std::string make_backup_path(const std::string& target, UtcTime now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  fs::path p(target);
  p.replace_extension(std::string("db.") + stamp);
  return p.string();
}

bool is_backup_name(std::string_view name, const std::string& target) {
  std::string prefix = backup_prefix(target);
  if (name.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = name.substr(prefix.size());
  if (rest.size() < 15 || !all_digits(rest.substr(0, 8)) || rest[8] != '_' ||
      !all_digits(rest.substr(9, 6)))
    return false;
  if (rest.size() == 15) return true;
  return rest[15] == '_' && rest.size() <= 25 && all_digits(rest.substr(16));
}

SyncResult<TransferFile> copy_store_to_temporary_backup(const std::string& target) {
  auto copy = PL_TRY(create_transfer_file(target, "backup_", "db"));
  {
    // Read-write so that a journal left by a crash is rolled back before the pages are read.
    auto from = PL_TRY(from_db(db::open_file(target, db::FileOpening::ReadWrite)));
    auto to = PL_TRY(from_db(db::open_file(copy.path_text(), db::FileOpening::ReadWrite)));
    PL_CHECK(from_db(db::copy_all_pages(from, to)));
  }
  PL_CHECK(fsync_file(copy.path()));
  return copy;
}

SyncResult<std::string> publish_backup(TransferFile& copy, const std::string& target, UtcTime now) {
  const std::string first = make_backup_path(target, now);
  // A later backup of the same second sorts after every one still there, even when older
  // ones of that second were pruned: its number is above theirs.
  std::size_t prefix = backup_prefix(target).size();
  std::string stamp = backup_order(fs::path(first).filename().string(), prefix).first;
  unsigned long n = 0;
  for (const auto& p : list_backups(target)) {
    auto [s, k] = backup_order(p.filename().string(), prefix);
    if (s == stamp) n = std::max(n, k);
  }
  BackupNaming naming;
  {
    std::lock_guard lock(naming_mutex());
    naming = naming_slot();
  }
  // The name is never taken over another file; one taken meanwhile moves the number on.
  std::string path;
  int rc = -1;
  bool moved = false;
  for (int tries = 0; tries < 1000; ++tries, ++n) {
    path = n == 0 ? first : first + fmt::format("_{}", n + 1);
    rc = take_name(naming, copy.path().c_str(), path.c_str(), moved);
    if (rc == 0 || errno != EEXIST) break;
  }
  if (rc != 0) return fail(SyncError::io_errno(errno));
  if (moved)
    (void)copy.keep();  // the file is the backup now
  else
    copy.remove();
  PL_CHECK(fsync_dir(folder_of(target)));
  return path;
}

void set_backup_naming(BackupNaming naming) {
  std::lock_guard lock(naming_mutex());
  naming_slot() = std::move(naming);
}

std::vector<fs::path> list_backups(const std::string& target) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_of(target), ec)) {
    std::string name = entry.path().filename().string();
    if (is_backup_name(name, target) && entry.is_regular_file(ec) && !entry.is_symlink(ec))
      out.push_back(entry.path());
  }
  std::size_t prefix = backup_prefix(target).size();
  std::sort(out.begin(), out.end(), [prefix](const fs::path& a, const fs::path& b) {
    return backup_order(a.filename().string(), prefix) >
           backup_order(b.filename().string(), prefix);
  });
  return out;
}

std::size_t prune_backups(const std::string& target, const std::string& just_made) {
  std::size_t kept = just_made.empty() ? 0 : 1;
  std::size_t removed = 0;
  for (const auto& p : list_backups(target)) {
    if (!just_made.empty() && fs::path(just_made).filename() == p.filename()) continue;
    if (kept < kBackupsKept) {
      ++kept;
      continue;
    }
    if (::unlink(p.c_str()) == 0) ++removed;
    for (const char* suffix : db::kJournalSuffixes) ::unlink((p.string() + suffix).c_str());
  }
  return removed;
}

bool is_whole_database(const std::string& path) {
  auto file = db::open_file(path, db::FileOpening::ReadWrite);
  return file && check_store_file(*file, {.version = false, .integrity = true});
}

}  // namespace penlark::sync
