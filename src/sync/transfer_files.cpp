/*
 * Creates, recognises and deletes transfer files, and flushes files and folders to disk.
 * create_transfer_file gets a checked private folder from transfer_dir, makes a new file there
 * under a random tag and returns a TransferFile that unlinks it unless keep() is called.
 * is_transfer_file_name tests for the same name pattern, so the two must change together.
 */
#include "sync/transfer_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/random_bytes.h"

namespace penlark::sync {
namespace fs = std::filesystem;
namespace {

// A folder we may keep the writer's files in: a real folder (no symbolic link), ours, and
// closed to group and others. The refusal names the folder, not its path: it may reach the
// phone in a LAN reply.
SyncStatusResult check_private_dir(const fs::path& dir) {
  // lstat looks at the entry itself; stat would follow a symbolic link and the link test below
  // could never match.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(SyncError::io_errno(errno));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    return fail(SyncError::io_other("不是可信的目录: " + dir.filename().string()));
  // The mask picks the group and other bits: 0700 gives 0 and passes, 0750 gives 0050 and is
  // refused.
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
    return fail(SyncError::io_other("不是可信的目录: " + dir.filename().string()));
  return {};
}

// Eight random bytes written as two hex digits each; it must change with random_tag.
constexpr std::size_t kTagLength = 16;

std::string random_tag() {
  unsigned char b[8];
  if (!random_bytes(b, sizeof b)) {
    for (auto& x : b) x = static_cast<unsigned char>(::getpid() ^ reinterpret_cast<uintptr_t>(&x));
  }
  std::string out;
  for (unsigned char c : b) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace

TransferFile& TransferFile::operator=(TransferFile&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::move(o.path_);
    // A moved-from path is not guaranteed to be empty. Left set, both values could unlink the same
    // file.
    o.path_.clear();
  }
  return *this;
}

fs::path TransferFile::keep() {
  fs::path p = std::move(path_);
  path_.clear();
  return p;
}

void TransferFile::remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

SyncResult<fs::path> transfer_dir(const std::string& db_path) {
  fs::path store(db_path);
  fs::path parent = store.parent_path();
  // A bare file name has no parent part and means the current folder.
  if (parent.empty()) parent = ".";
  fs::path dir = parent / "transfer";
  // The mode applies only to a folder made here, so one that already exists goes through the check
  // below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(SyncError::io_errno(errno));
  if (auto ok = check_private_dir(dir); !ok) return fail(ok.error());
  return dir;
}

bool is_transfer_file_name(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = name.substr(prefix.size());
  if (rest.size() < kTagLength + 3) return false;
  for (char c : rest.substr(0, kTagLength))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  // Only three characters after the tag are compared, so "backup_" with 16 hex digits matches when
  // followed by ".db.gz" and also by ".db-journal".
  return rest.substr(kTagLength, 3) == ".db";
}

SyncResult<TransferFile> create_transfer_file(const std::string& db_path, std::string_view prefix,
                                              std::string_view suffix) {
  auto dir = PL_TRY(transfer_dir(db_path));
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path p = dir / fmt::format("{}{}.{}", prefix, random_tag(), suffix);
    // O_EXCL makes the open fail if the name exists, even as a symbolic link, so the file is new.
    // A taken name gets another tag, up to eight tries.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return TransferFile(p);
    }
    if (errno != EEXIST) return fail(SyncError::io_errno(errno));
  }
  return fail(SyncError::io_errno(EEXIST));
}

namespace {

SyncStatusResult open_and_fsync(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(SyncError::io_errno(errno));
  int rc = ::fsync(fd);
  // Saved at once because close may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(SyncError::io_errno(err));
  return {};
}

}  // namespace

SyncStatusResult fsync_file(const fs::path& path) { return open_and_fsync(path, O_RDONLY); }

SyncStatusResult fsync_dir(const fs::path& dir) {
  return open_and_fsync(dir.empty() ? fs::path(".") : dir, O_RDONLY | O_DIRECTORY);
}

SyncResult<uint64_t> free_space(const fs::path& dir) {
  struct statvfs vfs {};
  fs::path d = dir.empty() ? fs::path(".") : dir;
  if (::statvfs(d.c_str(), &vfs) != 0) return fail(SyncError::io_errno(errno));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Widening first
  // keeps the product in 64 bits.
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace penlark::sync
