#include "sync/import_task.h"

#include <cstdio>
#include <exception>
#include <string>

#include "common/debug_text.h"

namespace penlark::sync {

void sync_import_task(const std::string& device_id, TransferFile received,
                      const std::string& db_path, std::shared_ptr<SyncProgressTracker> tracker,
                      TransferLease lease, ImportOptions options) {
  std::printf("[SYNC] 设备 %s 开始异步导入数据库\n", printable_text(device_id).c_str());
  std::printf("[SYNC] listener 开始，等待进度更新...\n");
  std::fflush(stdout);
  auto on_report = [&](const ImportReport& r) {
    std::printf("[SYNC] callback step=%s progress=%u%%\n", sync_step_text(r.step), r.percent);
    std::printf("[SYNC] listener 收到更新: step=%s, pct=%u%%\n", sync_step_text(r.step), r.percent);
    std::fflush(stdout);
    tracker->update(r.step, r.percent, r.bytes);
  };
  try {
    auto result = import_database(received.path_text(), db_path, options, on_report);
    std::printf("[SYNC] listener 结束\n");
    if (result) {
      std::printf("[SYNC] 导入成功，调用 complete()\n");
      tracker->complete();
      std::printf("[SYNC] complete() 完成\n");
    } else {
      tracker->fail("导入失败: " + result.error().debug());
    }
  } catch (const std::exception& e) {
    tracker->fail(std::string("任务执行失败: ") + e.what());
  } catch (...) {
    tracker->fail("任务执行失败: unknown failure");
  }
  lease.release();
  std::printf("[SYNC] 操作完成，锁已释放\n");
  std::fflush(stdout);
  received.remove();
}

}  // namespace penlark::sync
