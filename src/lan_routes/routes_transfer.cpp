// Whole-database transfers through the desktop's store: export to the phone, the phone's
// push (imported after the reply), the upload form (imported before it) and the progress.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_manager/device_manager.h"
#include "dispatch/runtime.h"
#include "lan_routes/replies.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/routes.h"
#include "lan_transport/tokens.h"
#include "sync/export.h"
#include "sync/import.h"
#include "sync/import_task.h"
#include "sync/transfer_files.h"

namespace penlark::lan_routes {
namespace {

constexpr const char* kBusy = "已有同步操作进行中";

// A private file for a received body, kept until the route hands it on.
Expected<std::filesystem::path, std::string> body_file_in_store_folder(const ServerState& state,
                                                                       const char* prefix) {
  auto db = dispatch::store_path(state.config.app);
  if (!db) return fail(db.error());
  auto file = sync::create_transfer_file(*db, prefix);
  if (!file) return fail(file.error().message);
  return file->keep();
}

}  // namespace

Reply export_database(const ServerState& state, Request&, const Checked&) {
  auto store = dispatch::store_path(state.config.app);
  if (!store) return map_failure(http::status::internal_server_error, store.error());
  auto& tracker = *state.config.app.progress;
  if (transfer_busy(state)) return map_failure(http::status::conflict, kBusy);
  auto lease = tracker.try_lease_transfer();
  if (!lease) return map_failure(http::status::conflict, kBusy);
  const std::string& db = *store;
  auto summary = sync::read_database_summary(db);
  if (!summary) {
    return map_failure(http::status::internal_server_error,
                       "获取数据库信息失败: " + summary.error().debug());
  }
  tracker.start(SyncDirection::Export, summary->file_size);
  auto failed = [&](std::string text) {
    tracker.fail(text);
    return map_failure(http::status::internal_server_error, std::move(text));
  };
  auto file = sync::create_transfer_file(db, "tamberly_export_");
  if (!file) return failed("导出失败: " + file.error().debug());
  auto copy = sync::copy_database_file_compressed(db, file->path_text(), {true, 6});
  if (!copy) return failed("导出失败: " + copy.error().debug());
  tracker.complete();
  // The reply streams the file; one that cannot be read is a failed export, not a reply
  // cut short.
  if (int fd = ::open(file->path().c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else {
    return failed(std::string("读取导出文件失败: ") + std::strerror(errno));
  }
  Reply reply;
  reply.status = http::status::ok;
  reply.content_type = "application/octet-stream";
  // The sizes name the snapshot that is sent, from which the page computes progress.
  reply.headers = {
      {"Content-Encoding", "gzip"},
      {"X-Database-Size", std::to_string(copy->database_bytes)},
      {"X-Database-Version", std::to_string(copy->user_version)},
      {"Content-Disposition", "attachment; filename=\"tamberly.db.gz\""},
  };
  reply.file = file->keep();
  return reply;
}

Reply sync_progress(const ServerState& state, Request&, const Checked&) {
  auto record = state.config.app.progress->get();
  print_line("[PROGRESS] 获取到进度: " + sync_progress_debug(record));
  if (!record) return api_success();
  ordered_json data = ordered_json::object();
  data["operation"] = sync_direction_text(record->operation);
  data["status"] = sync_status_text(record->status);
  data["step"] = sync_step_text(record->step);
  data["progress"] = record->progress;
  data["transferred_bytes"] = record->transferred_bytes;
  data["total_bytes"] = record->total_bytes;
  return api_success(std::move(data));
}

namespace {

// Without a store, what a push says (its head is refused before the body).
Reply push_without_store(std::string text) {
  return error_code_reply(http::status::internal_server_error, "SAVE_FAILED", std::move(text));
}

Reply push_busy() {
  print_line("[SYNC] 有其他导入操作正在进行，拒绝新请求");
  return error_code_reply(http::status::conflict, "OPERATION_IN_PROGRESS",
                          "有其他导入操作正在进行，请稍后再试");
}

}  // namespace

// The store and the slot are checked on the head, after the caller: a refused push is not
// received.
std::optional<Reply> push_head(const ServerState& state, const Request&) {
  // Without a store nothing is received: the body would have nowhere to go.
  if (auto db = dispatch::store_path(state.config.app); !db) return push_without_store(db.error());
  if (state.config.app.progress->transfer_slot_held()) return push_busy();
  return std::nullopt;
}

Expected<std::filesystem::path, std::string> push_body_file(const ServerState& state) {
  return body_file_in_store_folder(state, "tamberly_push_");
}

Reply push_save_failed(std::string cause) {
  return error_code_reply(http::status::internal_server_error, "SAVE_FAILED",
                          "保存数据失败: " + cause);
}

Reply receive_push(const ServerState& state, Request& request, const Checked&) {
  auto db = dispatch::store_path(state.config.app);
  if (!db) return push_without_store(db.error());
  auto tracker = state.config.app.progress;
  auto lease = tracker->try_lease_transfer();
  if (!lease) return push_busy();  // the received file is removed with the request
  tracker->reset();
  tracker->start(SyncDirection::Import, request.body_bytes);
  sync::TransferFile received(request.body_file.keep());
  dispatch::shared_runtime().spawn_blocking([device_id = request.device_id,
                                             received = std::move(received), db = *db, tracker,
                                             lease = std::move(*lease)]() mutable {
    sync::sync_import_task(device_id, std::move(received), db, tracker, std::move(lease));
  });
  auto& devices = *state.config.app.devices;
  devices.set_pull_pending(request.device_id, false);
  devices.touch_device(request.device_id);
  return json_reply(http::status::ok,
                    map_object({{"message", "Database received successfully"}, {"success", true}}));
}

std::optional<Reply> upload_head(const ServerState& state, const Request&) {
  if (auto db = dispatch::store_path(state.config.app); !db)
    return map_failure(http::status::internal_server_error, db.error());
  if (transfer_busy(state)) return map_failure(http::status::conflict, kBusy);
  return std::nullopt;
}

Expected<std::filesystem::path, std::string> upload_body_file(const ServerState& state) {
  return body_file_in_store_folder(state, "tamberly_upload_");
}

Reply import_upload(const ServerState& state, Request& request, const Checked&) {
  if (!request.body_received) return map_failure(http::status::bad_request, "未找到上传文件");
  auto db = dispatch::store_path(state.config.app);
  if (!db) return map_failure(http::status::internal_server_error, db.error());
  auto& tracker = *state.config.app.progress;
  auto lease = tracker.try_lease_transfer();
  if (!lease) return map_failure(http::status::conflict, kBusy);
  tracker.start(SyncDirection::Import, request.body_bytes);
  auto imported = sync::import_database_with_route_progress(request.body_file.path_text(), *db,
                                                            sync::ImportOptions{}, tracker);
  if (!imported) {
    std::string text = "导入失败: " + imported.error().debug();
    tracker.fail(text);
    return map_failure(http::status::internal_server_error, std::move(text));
  }
  tracker.complete();
  json body = json::object();
  body["data"] = map_object({{"message", "数据库导入成功"}});
  body["success"] = true;
  return json_reply(http::status::ok, body);
}

}  // namespace penlark::lan_routes
