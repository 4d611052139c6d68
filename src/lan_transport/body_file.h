// The private file a raw or multipart request body is written into: removed when the value is
// destroyed, unless a handler takes it over with keep(). Move-only. Where the file is made is
// the route's to say (Route::body_file); the transport only writes it and cleans up after it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace penlark::lan_transport {

class BodyFile {
 public:
  BodyFile() = default;
  explicit BodyFile(std::filesystem::path p) : path_(std::move(p)) {}
  BodyFile(BodyFile&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  BodyFile& operator=(BodyFile&& o) noexcept {
    if (this != &o) {
      remove();
      path_ = std::move(o.path_);
      o.path_.clear();
    }
    return *this;
  }
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  ~BodyFile() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  std::string path_text() const { return path_.string(); }
  // Hands the file over: it is no longer removed here.
  std::filesystem::path keep() { return std::exchange(path_, {}); }
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace penlark::lan_transport
