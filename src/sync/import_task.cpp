/*
 * Runs one import of a received file to its end on the calling thread. Reports flow through a
 * callback into the log and the shared tracker, then the result or a caught exception sets the
 * tracker's final state before the slot and the file are given up.
 */
#include "sync/import_task.h"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "common/debug_text.h"
#include "common/output_line.h"
#include "platform/process_memory.h"

namespace penlark::sync {

void sync_import_task(const std::string& device_id, TransferFile received,
                      const std::string& db_path, std::shared_ptr<SyncProgressTracker> tracker,
                      TransferLease lease, ImportOptions options) {
  out_line(fmt::format("[SYNC] 设备 {} 开始异步导入数据库", printable_text(device_id)));
  out_line("[SYNC] listener 开始，等待进度更新...");
  auto on_report = [&](const ImportReport& r) {
    out_line(
        fmt::format("[SYNC] callback step={} progress={}%", sync_step_text(r.step), r.percent));
    out_line(fmt::format("[SYNC] listener 收到更新: step={}, pct={}%", sync_step_text(r.step),
                         r.percent));
    tracker->update(r.step, r.percent, r.bytes);
  };
  try {
    auto result = import_database(received.path_text(), db_path, options, on_report);
    out_line("[SYNC] listener 结束");
    if (result) {
      out_line("[SYNC] 导入成功，调用 complete()");
      tracker->complete();
      out_line("[SYNC] complete() 完成");
    } else {
      tracker->fail("导入失败: " + result.error().debug());
    }
  } catch (const std::exception& e) {
    // Caught here so the tracker still gets an outcome and the cleanup below still runs.
    tracker->fail(std::string("任务执行失败: ") + e.what());
  } catch (...) {
    tracker->fail("任务执行失败: unknown failure");
  }
  // Must follow complete() or fail(): once the slot is free another transfer may call start(), and
  // a late outcome would land on its record.
  lease.release();
  out_line("[SYNC] 操作完成，锁已释放");
  received.remove();
  // The import's buffers were freed on the pool's worker, whose arena keeps them.
  platform::give_back_freed_memory();
}

}  // namespace penlark::sync
