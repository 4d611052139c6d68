#include "sync/import.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/debug_text.h"
#include "common/output_line.h"
#include "database/connection.h"
#include "database/idle_connection.h"
#include "database/manager.h"
#include "database/store_gate.h"
#include "sync/backups.h"
#include "sync/gzip_stream.h"
#include "sync/leftovers.h"
#include "sync/schema_check.h"
#include "sync/store_check.h"
#include "sync/transfer_files.h"

namespace penlark::sync {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kSpaceHeadroom = 16ull << 20;
constexpr auto kGateWait = std::chrono::seconds(10);

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
ImportFaultHook& hook_slot() {
  static ImportFaultHook h;
  return h;
}

SyncStatusResult stage_done(ImportStage stage) {
  ImportFaultHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) return hook(stage);
  return {};
}

std::optional<uint64_t> size_if_exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

void say(const std::string& line) { out_line(line); }

// What an import that was killed left in the private folder; the caller holds the transfer
// slot, so no other import is using them.
void remove_stale_import_files(const std::string& target) {
  static constexpr std::string_view kImportPrefixes[] = {"unpack_", "backup_"};
  (void)remove_transfer_files(target, kImportPrefixes);
}

// The store's connections as start-up leaves them, plus the default book type every new
// book refers to (a store made elsewhere may have types, none of them id 1). The unpacked file
// is never made here: one that went missing fails the import, never becomes an empty store.
SyncStatusResult prepare_like_startup(const std::string& path) {
  db::DatabaseManager manager{path, std::nullopt};
  if (auto ok = db::initialize(manager, db::Opening::ExistingOnly); !ok)
    return fail(SyncError::database(ok.error().text));
  auto& conn = *manager.connection;
  if (auto ok = db::execute(conn,
                            "INSERT OR IGNORE INTO book_types (id, user_id, name, description, "
                            "created_at) VALUES (1, 0, '默认', '默认书籍类型', unixepoch('now'))");
      !ok)
    return fail(SyncError::database(ok.error().text));
  return {};
}

SyncStatusResult remove_stale_journals(const std::string& target) {
  for (const char* suffix : db::kJournalSuffixes) {
    std::string p = target + suffix;
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return fail(SyncError::io_errno(errno));
  }
  return {};
}

void print_head(const std::string& path) {
  unsigned char head[16];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 0) n = 0;
  std::string bytes = "[";
  for (ssize_t i = 0; i < n; ++i) bytes += fmt::format("{}{:02x}", i ? ", " : "", head[i]);
  say("[IMPORT] 文件头字节: " + bytes + "]");
  // As text: bad UTF-8 replaced, the store header's NUL and other controls escaped.
  say("[IMPORT] 文件头字符串: " +
      debug_quote(std::string_view(reinterpret_cast<const char*>(head), n)));
}

// Each step of the store file's check logged as it goes; the integrity check follows a version
// that holds.
void say_check_step(const StoreCheckStep& step) {
  using What = StoreCheckStep::What;
  switch (step.what) {
    case What::Version:
      say(fmt::format("[IMPORT] 数据库版本: {}", step.version));
      if (!step.passed)
        say(fmt::format("[IMPORT] 版本不匹配: 期望={}, 实际={}", db::kUserVersion, step.version));
      else
        say("[IMPORT] 执行完整性检查...");
      break;
    case What::Integrity:
      say(fmt::format("[IMPORT] 完整性检查结果: {}", step.integrity));
      if (!step.passed) say("[IMPORT] 完整性检查失败!");
      break;
    case What::Table:
      say(step.passed ? fmt::format("[IMPORT] 表 {} 存在", step.table)
                      : fmt::format("[IMPORT] 缺少表: {}", step.table));
      break;
  }
}

}  // namespace

uint64_t configured_max_unpacked_bytes() {
  if (const char* v = std::getenv("PENLARK_IMPORT_MAX_BYTES"); v && *v) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (end && *end == '\0' && n > 0) return n;
  }
  return kDefaultMaxUnpackedBytes;
}

void set_import_fault_hook(ImportFaultHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

SyncStatusResult verify_imported_database(const std::string& path) {
  say("[IMPORT] 开始验证数据库文件: " + debug_quote(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SyncError::io_errno(errno));
  say(fmt::format("[IMPORT] 数据库文件大小: {} 字节", st.st_size));
  if (st.st_size == 0) {
    say("[IMPORT] 错误: 数据库文件为空!");
    return fail(SyncError::validation("数据库文件为空"));
  }
  say("[IMPORT] 尝试打开数据库...");
  auto file = PL_TRY(from_db(db::open_file(path, db::FileOpening::ReadOnly)));
  say("[IMPORT] 数据库打开成功");
  PL_CHECK(check_store_file(file, {.version = true, .integrity = true}, say_check_step));
  // A table without a column the program reads would make every command on it fail.
  if (auto missing = PL_TRY(first_missing_read_column(file))) {
    say("[IMPORT] 缺少列: " + *missing);
    return fail(SyncError::validation("缺少列: " + *missing));
  }
  say("[IMPORT] 数据库验证通过!");
  return {};
}

SyncResult<std::string> import_database(const std::string& source, const std::string& target,
                                        const ImportOptions& options,
                                        const ImportProgress& progress) {
  auto report = [&](SyncStep step, uint8_t pct, uint64_t bytes) {
    if (progress) progress(ImportReport{step, pct, bytes});
  };
  report(SyncStep::Validating, 0, 0);
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return fail(SyncError::io_errno(errno));
  uint64_t source_size = static_cast<uint64_t>(st.st_size);
  report(SyncStep::Validating, 10, source_size);

  auto existing = size_if_exists(target);
  bool make_backup = existing.has_value() && options.backup;
  auto dir = PL_TRY(transfer_dir(target));
  remove_stale_import_files(target);
  uint64_t reserve = existing.value_or(0) + kSpaceHeadroom;
  if (PL_TRY(free_space(dir)) < source_size + reserve) return fail(SyncError::io_errno(ENOSPC));
  if (make_backup) report(SyncStep::Reading, 20, 0);

  report(SyncStep::Reading, 30, 0);
  auto unpacked = PL_TRY(create_transfer_file(target, "unpack_", "db"));
  uint64_t size = PL_TRY(copy_or_gunzip(source, unpacked.path_text(), options.max_unpacked_bytes,
                                        [&](uint64_t) -> SyncStatusResult {
                                          if (PL_TRY(free_space(dir)) < reserve)
                                            return fail(SyncError::io_errno(ENOSPC));
                                          return {};
                                        }));
  say(fmt::format("[IMPORT] 复制/解压后文件大小: {} 字节", size));
  print_head(unpacked.path_text());
  PL_CHECK(stage_done(ImportStage::Unpacked));
  report(SyncStep::Reading, 60, size);

  if (options.verify) {
    report(SyncStep::Validating, 70, 0);
    PL_CHECK(verify_imported_database(unpacked.path_text()));
  }
  PL_CHECK(stage_done(ImportStage::Verified));
  PL_CHECK(prepare_like_startup(unpacked.path_text()));
  // Preparing left its connection idle on this thread; the file is about to become the store
  // under another name, and the old store's connection, if any, would keep a replaced file open.
  db::close_idle_connection();
  PL_CHECK(fsync_file(unpacked.path()));
  PL_CHECK(stage_done(ImportStage::Prepared));

  report(SyncStep::Writing, 80, 0);
  auto gate = db::close_store_gate(kGateWait);
  if (!gate) return fail(SyncError::io_other("数据库正忙，请稍后再试"));
  PL_CHECK(stage_done(ImportStage::GateClosed));
  // The backup is written and synced under a private name first: a file under a backup
  // name is always a whole copy of the old store.
  std::string backup_path;
  TransferFile backup_copy;
  if (make_backup) backup_copy = PL_TRY(copy_store_to_temporary_backup(target));
  PL_CHECK(stage_done(ImportStage::BackupCopied));
  if (make_backup) backup_path = PL_TRY(publish_backup(backup_copy, target, options.clock()));
  PL_CHECK(stage_done(ImportStage::BackedUp));
  PL_CHECK(remove_stale_journals(target));
  PL_CHECK(stage_done(ImportStage::JournalsGone));
  if (::rename(unpacked.path().c_str(), target.c_str()) != 0)
    return fail(SyncError::io_errno(errno));
  unpacked.keep();
  PL_CHECK(stage_done(ImportStage::Renamed));
  PL_CHECK(fsync_dir(fs::path(target).parent_path()));
  PL_CHECK(stage_done(ImportStage::DirSynced));
  gate->reopen();

  auto final_size = size_if_exists(target);
  if (!final_size) return fail(SyncError::io_errno(ENOENT));
  // The replaced stores are not kept without end; failing to remove one fails nothing.
  (void)prune_backups(target, backup_path);
  report(SyncStep::Complete, 100, *final_size);
  return backup_path;
}

SyncResult<std::string> import_database_with_route_progress(const std::string& source,
                                                            const std::string& target,
                                                            const ImportOptions& options,
                                                            SyncProgressTracker& tracker) {
  return import_database(source, target, options, [&tracker](const ImportReport& r) {
    tracker.update(r.step, r.percent, r.bytes);
  });
}

}  // namespace penlark::sync
