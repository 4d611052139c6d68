/*
 * Writes and reads small files so that a reader sees either the old content or the new, not a part
 * of it. Writing fills a temporary file, syncs it and only then gives it the real name; reading
 * opens first and checks the opened descriptor before taking any content.
 */
#include "storage/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace penlark::storage {
namespace fs = std::filesystem;
namespace {

std::string os_error(int err) { return std::string(std::strerror(err)); }

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view content) {
  // A write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
  // other 6.
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    content.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Makes the rename itself durable; a folder that cannot be synced is not an error.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status<std::string> write_private_file(const fs::path& path, std::string_view content,
                                       Overwrite mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The temporary file sits in the target's own folder because rename and link do not work across
  // file systems. mkostemp fills in the Xs in place, so tmpl then holds the real name.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return fail(os_error(errno));
  auto discard = [&](int err) -> Status<std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(os_error(err));
  };
  if (::fchmod(fd, 0600) != 0) return discard(errno);
  if (int err = write_all(fd, content); err != 0) return discard(err);
  if (::fsync(fd) != 0) return discard(errno);
  int closed = ::close(fd);
  // Marks the descriptor as closed, so that discard does not close it a second time.
  fd = -1;
  if (closed != 0) return discard(errno);
  if (mode == Overwrite::kReplace) {
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return discard(errno);
  } else {
    int linked = ::link(tmpl.c_str(), path.c_str());
    // Saved at once, because the unlink below may change errno.
    int err = errno;
    ::unlink(tmpl.c_str());
    if (linked != 0 && err != EEXIST) return fail(os_error(err));
  }
  sync_folder(dir);
  return {};
}

std::optional<std::string> read_regular_file(const fs::path& path, ReadCheck check) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type could be
  // checked.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (check != ReadCheck::kRegular) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && check != ReadCheck::kRegular) {
    // Mode 0644 passes kOwnedPrivate but not kSecret, because others can read it; 0664 fails both.
    mode_t refused = check == ReadCheck::kSecret ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH);
    ok = st.st_uid == ::geteuid() && (st.st_mode & refused) == 0;
  }
  std::string out;
  char buf[8192];
  // Reads to the end of the file; an empty file gives an empty string, not none.
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace penlark::storage
