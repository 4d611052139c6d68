#include "sync/error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "common/debug_text.h"

namespace penlark::sync {
namespace {

const char* errno_kind(int code) {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EEXIST:
      return "AlreadyExists";
    case ENOSPC:
      return "StorageFull";
    case EISDIR:
      return "IsADirectory";
    case ENOTDIR:
      return "NotADirectory";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EBUSY:
      return "ResourceBusy";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case EXDEV:
      return "CrossesDevices";
    case ELOOP:
      return "FilesystemLoop";
    case EFBIG:
      return "FileTooLarge";
    default:
      return "Uncategorized";
  }
}

std::string io_text(const SyncError& e) {
  if (e.os_code != 0) return fmt::format("{} (os error {})", e.message, e.os_code);
  return e.message;
}

}  // namespace

SyncError SyncError::io_errno(int code) { return {Kind::Io, std::strerror(code), code}; }

std::string SyncError::display() const {
  switch (kind) {
    case Kind::Database:
      return "数据库错误: " + message;
    case Kind::Io:
      return "文件操作错误: " + io_text(*this);
    case Kind::Compression:
      return "压缩错误: " + message;
    case Kind::Validation:
      return "验证错误: " + message;
  }
  return message;
}

std::string SyncError::debug() const {
  switch (kind) {
    case Kind::Database:
      return "Database(" + debug_quote(message) + ")";
    case Kind::Compression:
      return "Compression(" + debug_quote(message) + ")";
    case Kind::Validation:
      return "Validation(" + debug_quote(message) + ")";
    case Kind::Io:
      if (os_code != 0)
        return fmt::format("Io(Os {{ code: {}, kind: {}, message: {} }})", os_code,
                           errno_kind(os_code), debug_quote(message));
      return "Io(Custom { kind: Other, error: " + debug_quote(message) + " })";
  }
  return message;
}

}  // namespace penlark::sync
