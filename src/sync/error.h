// The error of every database export and import step.
#pragma once

#include <string>

#include "common/expected.h"
#include "database/error.h"

namespace penlark::sync {

struct SyncError {
  enum class Kind { Database, Io, Compression, Validation };
  Kind kind = Kind::Io;
  // Database: the engine's message; Compression: the compressor's; Validation: one of the
  // fixed check texts; Io: the operating system's description.
  std::string message;
  // Io only: the errno behind it, 0 when the failure is not the operating system's.
  int os_code = 0;

  static SyncError database(std::string m) { return {Kind::Database, std::move(m), 0}; }
  static SyncError validation(std::string m) { return {Kind::Validation, std::move(m), 0}; }
  static SyncError compression(std::string m) { return {Kind::Compression, std::move(m), 0}; }
  // An operating-system failure from errno.
  static SyncError io_errno(int code);
  // A file failure that is not the operating system's (short file, damaged stream, cap).
  static SyncError io_other(std::string m) { return {Kind::Io, std::move(m), 0}; }

  // "数据库错误: …", "文件操作错误: …", "压缩错误: …", "验证错误: …" (the desktop commands).
  std::string display() const;
  // Validation("…"), Database("…"), Compression("…"), Io(Os { code: 2, kind: NotFound,
  // message: "…" }) or Io(Custom { kind: Other, error: "…" }) (the LAN routes and the
  // progress record).
  std::string debug() const;
};

template <class T>
using SyncResult = Expected<T, SyncError>;
using SyncStatusResult = Expected<void, SyncError>;

// A step of the database layer, its failure a Database error with the layer's text.
template <class T>
SyncResult<T> from_db(db::DbResult<T> step) {
  if (!step) return fail(SyncError::database(std::move(step).error().text));
  return std::move(step).value();
}
inline SyncStatusResult from_db(db::DbStatus step) {
  if (!step) return fail(SyncError::database(std::move(step).error().text));
  return {};
}

}  // namespace penlark::sync
