#include "sync/backups.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <tuple>

#include "sync/export.h"
#include "sync/sqlite_file.h"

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

}  // namespace

std::string make_backup_path(const std::string& target) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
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
    auto from = PL_TRY(open_existing(target));
    auto to = PL_TRY(open_existing(copy.path_text()));
    PL_CHECK(backup_all(from, to));
  }
  PL_CHECK(fsync_file(copy.path()));
  return copy;
}

SyncResult<std::string> publish_backup(TransferFile& copy, const std::string& target) {
  const std::string first = make_backup_path(target);
  // A later backup of the same second sorts after every one still there, even when older
  // ones of that second were pruned: its number is above theirs.
  std::size_t prefix = backup_prefix(target).size();
  std::string stamp = backup_order(fs::path(first).filename().string(), prefix).first;
  unsigned long n = 0;
  for (const auto& p : list_backups(target)) {
    auto [s, k] = backup_order(p.filename().string(), prefix);
    if (s == stamp) n = std::max(n, k);
  }
  // A hard link never replaces a file; one taken meanwhile moves the number on.
  std::string path;
  int rc = -1;
  for (int tries = 0; tries < 1000; ++tries, ++n) {
    path = n == 0 ? first : first + fmt::format("_{}", n + 1);
    rc = ::link(copy.path().c_str(), path.c_str());
    if (rc == 0 || errno != EEXIST) break;
  }
  if (rc != 0) return fail(SyncError::io_errno(errno));
  copy.remove();
  PL_CHECK(fsync_dir(folder_of(target)));
  return path;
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
    return backup_order(a.filename().string(), prefix) > backup_order(b.filename().string(), prefix);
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
    for (const char* suffix : kJournalSuffixes) ::unlink((p.string() + suffix).c_str());
  }
  return removed;
}

bool is_whole_database(const std::string& path) {
  auto db = open_existing(path);
  if (!db) return false;
  auto check = query_first_text(*db, "PRAGMA integrity_check");
  if (!check || *check != "ok") return false;
  for (const char* table : kRequiredTables) {
    auto n = query_integer(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?",
                           table);
    if (!n || *n == 0) return false;
  }
  return true;
}

}  // namespace penlark::sync
