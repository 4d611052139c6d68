/*
 * Runs the requested checks on an open database in a fixed order and stops at the first that does
 * not hold. Each outcome goes through one lambda that tells the watcher before the result is acted
 * on, so a failing step is reported too. An engine error leaves through PL_TRY before a step is
 * built, and the watcher hears nothing of it.
 */
#include "sync/store_check.h"

#include <fmt/format.h>

#include <string>

#include "database/manager.h"

namespace penlark::sync {

SyncStatusResult check_store_file(db::Connection& file, const StoreChecks& checks,
                                  const StoreCheckWatch& watch) {
  auto seen = [&watch](const StoreCheckStep& step) {
    if (watch) watch(step);
    return step.passed;
  };
  using What = StoreCheckStep::What;
  if (checks.version) {
    auto version = PL_TRY(from_db(db::query_int(file, "PRAGMA user_version")));
    if (!seen({.what = What::Version, .passed = version == db::kUserVersion, .version = version}))
      return fail(SyncError::validation(
          fmt::format("数据库版本不匹配：期望 {}，实际 {}", db::kUserVersion, version)));
  }
  if (checks.integrity) {
    auto line = PL_TRY(from_db(
        db::query_one(file, "PRAGMA integrity_check", {}, [](db::Row& r) { return r.text(0); })));
    // The step only views `line`; a watcher that keeps the text beyond the call must copy it.
    if (!seen({.what = What::Integrity, .passed = line == "ok", .integrity = line}))
      return fail(SyncError::validation("数据库完整性检查失败: " + line));
  }
  for (const char* table : kRequiredTables) {
    auto n = PL_TRY(from_db(db::query_int(
        file, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", {table})));
    if (!seen({.what = What::Table, .passed = n > 0, .table = table}))
      return fail(SyncError::validation(fmt::format("缺少表: {}", table)));
  }
  return {};
}

}  // namespace penlark::sync
