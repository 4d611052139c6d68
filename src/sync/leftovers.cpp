#include "sync/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "common/output_line.h"
#include "database/connection.h"
#include "sync/backups.h"
#include "sync/transfer_files.h"

namespace penlark::sync {
namespace fs = std::filesystem;
namespace {

// The entries of a folder opened without following a link, each looked at with lstat
// semantics; `visit` gets the folder's descriptor, the name and its status.
void for_each_entry(int dir_fd,
                    const std::function<void(const std::string&, const struct stat&)>& visit) {
  int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);  // closedir closes this one, not the caller's
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) visit(name, st);
  }
}

void remove_regular(int dir_fd, const std::string& name, SweepResult& result) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return;
  if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
    ++result.files;
    result.bytes += static_cast<uint64_t>(st.st_size);
  }
}

int open_folder(const fs::path& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

fs::path store_folder(const std::string& db_path) {
  fs::path parent = fs::path(db_path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A file that starts like a database file; a backup-named file that does not was never
// a backup (an old interrupted copy that had not written its first page).
bool has_database_header(int dir_fd, const std::string& name) {
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                       'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;  // unreadable: not ours to judge
  char head[16];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

}  // namespace

SweepResult remove_transfer_files(const std::string& db_path,
                                  std::span<const std::string_view> prefixes) {
  SweepResult result;
  fs::path dir = store_folder(db_path) / "transfer";
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return result;  // none yet
  if (!transfer_dir(db_path)) return result;          // a link, or not ours: not touched
  int fd = open_folder(dir);
  if (fd < 0) return result;
  for_each_entry(fd, [&](const std::string& name, const struct stat& entry) {
    if (!S_ISREG(entry.st_mode)) return;
    bool ours = std::any_of(prefixes.begin(), prefixes.end(),
                            [&](std::string_view p) { return is_transfer_file_name(name, p); });
    if (ours) remove_regular(fd, name, result);
  });
  ::close(fd);
  return result;
}

SweepResult sweep_backup_leftovers(const std::string& db_path) {
  SweepResult result;
  int fd = open_folder(store_folder(db_path));
  if (fd < 0) return result;
  std::set<std::string> journaled;  // backups with a journal beside them
  std::set<std::string> backups;    // regular files under a backup name
  for_each_entry(fd, [&](const std::string& name, const struct stat& entry) {
    if (!S_ISREG(entry.st_mode)) return;
    if (is_backup_name(name, db_path)) {
      backups.insert(name);
      return;
    }
    for (std::string_view suffix : db::kJournalSuffixes) {
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        std::string base = name.substr(0, name.size() - suffix.size());
        if (is_backup_name(base, db_path)) journaled.insert(base);
      }
    }
  });
  fs::path folder = store_folder(db_path);
  for (const auto& base : journaled) {
    struct stat st {};
    bool exists = ::fstatat(fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Opening a regular backup rolls its journal back (or checkpoints its log); a copy that
    // never finished is no backup.
    if (exists && S_ISREG(st.st_mode) && !is_whole_database((folder / base).string()))
      remove_regular(fd, base, result);
    if (!exists || S_ISREG(st.st_mode))
      for (std::string_view suffix : db::kJournalSuffixes)
        remove_regular(fd, base + std::string(suffix), result);
    backups.erase(base);
  }
  for (const auto& name : backups)
    if (!has_database_header(fd, name)) remove_regular(fd, name, result);
  ::close(fd);
  return result;
}

SweepResult sweep_leftovers_at_start(const std::string& db_path) {
  SweepResult result = remove_transfer_files(db_path, kTransferPrefixes);
  SweepResult beside = sweep_backup_leftovers(db_path);
  result.files += beside.files;
  result.bytes += beside.bytes;
  if (result.files > 0) {
    out_line(fmt::format("[初始化] 已清理上次运行遗留的 {} 个文件，共 {} 字节", result.files,
                         result.bytes));
  }
  return result;
}

}  // namespace penlark::sync
