// The one check of a store file: whether a database file is a store this program can send
// (the export), take in (the import) or restore from (a backup left with a journal beside it).
// Each caller runs the parts it needs, in one order, with one set of texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "database/connection.h"
#include "sync/error.h"

namespace penlark::sync {

// The tables a store must have to be sent or taken in, in the order they are checked.
inline constexpr const char* kRequiredTables[] = {"books", "chapters", "characters", "book_types"};

// The required tables are always checked; the version and the integrity as asked. A backup is
// not held to the version: it is the store as it was, which start-up sets anew when it is used.
struct StoreChecks {
  bool version = true;     // user_version is db::kUserVersion
  bool integrity = false;  // the first line of PRAGMA integrity_check is "ok"
};

// One step of the check as it went, for a caller that logs each (the import).
struct StoreCheckStep {
  enum class What { Version, Integrity, Table };
  What what = What::Version;
  bool passed = false;
  int64_t version = 0;         // Version: the file's user_version
  std::string_view integrity;  // Integrity: the check's first line
  std::string_view table;      // Table: its name
};
using StoreCheckWatch = std::function<void(const StoreCheckStep&)>;

// Version, then integrity, then each required table in order; the first that does not hold
// fails with Validation: "数据库版本不匹配：期望 {}，实际 {}" (expected, found),
// "数据库完整性检查失败: {}" (the check's first line) or "缺少表: {}" (the first table missing). An
// engine failure is Database with its text.
SyncStatusResult check_store_file(db::Connection& file, const StoreChecks& checks,
                                  const StoreCheckWatch& watch = {});

}  // namespace penlark::sync
