#include "platform/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace penlark::platform {
namespace {

std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}

// The stores whose lock this process holds; their descriptors stay open until it ends.
std::set<std::string>& held_paths() {
  static std::set<std::string> paths;
  return paths;
}

StoreLockRefusal system_refusal(int err) { return {false, std::strerror(err)}; }

}  // namespace

std::string store_lock_path(const std::string& db_path) { return db_path + ".lock"; }

Expected<void, StoreLockRefusal> hold_store_lock(const std::string& db_path) {
  const std::string path = store_lock_path(db_path);
  std::lock_guard guard(held_mutex());
  if (held_paths().count(path) != 0) return {};
  // Opening an existing lock file changes nothing in it; a link planted there is not followed,
  // and a FIFO there does not wait for a writer.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  // flock needs no write: a lock file made read-only, or a folder in its place, is locked
  // through a descriptor for reading, as every start does.
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR)) {
    const int refused = errno;
    fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0) return fail(system_refusal(refused));
  }
  if (fd < 0) return fail(system_refusal(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(StoreLockRefusal{true, {}});
    return fail(system_refusal(err));
  }
  held_paths().insert(path);  // fd stays open: the lock ends with the process
  return {};
}

}  // namespace penlark::platform
