#include "support/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace penlark::testing {

std::set<std::string> inheritable_descriptors() {
  std::set<std::string> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == own) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    char target[512] = {};
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    out.insert(std::to_string(fd) + " -> " + std::string(target, n > 0 ? n : 0));
  }
  ::closedir(dir);
  return out;
}

std::set<std::string> new_inheritable_descriptors(const std::set<std::string>& before) {
  std::set<std::string> out;
  for (const auto& d : inheritable_descriptors())
    if (!before.count(d)) out.insert(d);
  return out;
}

bool is_close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

int descriptors_on(const std::string& path) {
  namespace fs = std::filesystem;
  int n = 0;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec))
    if (fs::read_symlink(fd.path(), ec) == fs::path(path)) ++n;
  return n;
}

}  // namespace penlark::testing
