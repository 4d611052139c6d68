// The background import of a database the phone pushed: the route has answered the phone,
// taken the transfer slot and started the tracker; this runs the import, mirrors its
// reports into the tracker, records the outcome, frees the slot and removes the file.
#pragma once

#include <memory>
#include <string>

#include "sync/import.h"
#include "sync/progress.h"
#include "sync/transfer_files.h"

namespace penlark::sync {

// Blocking: run it on a worker of the blocking pool. The tracker ends Completed, or Failed
// with "导入失败: " and the error's debug form; the lease is released first, then the
// received file removed.
void sync_import_task(const std::string& device_id, TransferFile received,
                      const std::string& db_path, std::shared_ptr<SyncProgressTracker> tracker,
                      TransferLease lease, ImportOptions options);

}  // namespace penlark::sync
