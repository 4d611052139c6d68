#include "platform/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

std::string store_lock_path(const std::string& db_path) {
  auto folder = std::filesystem::path(db_path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

Expected<void, StoreLockRefusal> hold_store_lock(const std::string& db_path) {
  const std::string path = store_lock_path(db_path);
  std::lock_guard guard(held_mutex());
  if (held_paths().count(path) != 0) return {};
  // A folder is locked through a descriptor for reading, which needs no write to it.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
