#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utf8.h"

namespace penlark::platform {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir &&
      out->pw_dir[0] == '/')
    return fs::path(out->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<fs::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

fs::path temp_dir() {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return fs::path(v);
  std::error_code ec;
  auto t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

Status<std::string> create_private_dirs(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(std::string(std::strerror(errno)));
    }
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(std::string(std::strerror(errno)));
  // The writer's store and keys live here: a folder that is a link or someone else's could
  // be redirected under us, so it is refused rather than trusted. The refusal names the
  // folder, not its path (the sign-in route sends it to the phone).
  if (S_ISLNK(st.st_mode)) return fail("目录是符号链接: " + path_text(dir.filename()));
  if (!S_ISDIR(st.st_mode)) return fail(std::string(std::strerror(ENOTDIR)));
  if (st.st_uid != ::geteuid()) return fail("目录不属于当前用户: " + path_text(dir.filename()));
  return {};
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

}  // namespace penlark::platform
