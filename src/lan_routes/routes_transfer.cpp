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

Reply map_without_store(std::string cause) {
  return map_failure(http::status::internal_server_error, std::move(cause));
}

Reply map_busy() { return map_failure(http::status::conflict, kBusy); }

// A private file for a received body beside the transfer's store, kept until the route hands
// it on.
Expected<std::filesystem::path, std::string> body_file_beside(const Transfer& transfer,
                                                              const char* prefix) {
  auto file = sync::create_transfer_file(transfer.store, prefix);
  if (!file) return fail(file.error().message);
  return file->keep();
}

}  // namespace

// Any transfer refuses an export and an upload, and so does a preparation still waiting for
// the phone's push.
const TransferRule kMapFormTransfer{map_without_store, map_busy};

Reply export_database(const ServerState&, Request&, Checked& checked) {
  const Transfer& transfer = *checked.transfer;
  const std::string& db = transfer.store;
  auto& tracker = *transfer.tracker;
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

Reply sync_progress(const ServerState& state, Request&, Checked&) {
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

// The push is what a preparation waits for: only a running transfer refuses it.
const TransferRule kPushTransfer{push_without_store, push_busy, true};

Expected<std::filesystem::path, std::string> push_body_file(const Transfer& transfer) {
  return body_file_beside(transfer, "tamberly_push_");
}

Reply push_save_failed(std::string cause) {
  return error_code_reply(http::status::internal_server_error, "SAVE_FAILED",
                          "保存数据失败: " + cause);
}

Reply receive_push(const ServerState& state, Request& request, Checked& checked) {
  Transfer transfer = std::move(*checked.transfer);
  transfer.tracker->reset();
  transfer.tracker->start(SyncDirection::Import, request.body_bytes);
  sync::TransferFile received(request.body_file.keep());
  sync::ImportOptions options;
  options.clock = state.config.app.clock;
  dispatch::shared_runtime().spawn_blocking([device_id = request.device_id,
                                             received = std::move(received),
                                             transfer = std::move(transfer), options]() mutable {
    sync::sync_import_task(device_id, std::move(received), transfer.store, transfer.tracker,
                           std::move(transfer.lease), options);
  });
  auto& devices = *state.config.app.devices;
  devices.set_pull_pending(request.device_id, false);
  devices.touch_device(request.device_id);
  return json_reply(http::status::ok,
                    map_object({{"message", "Database received successfully"}, {"success", true}}));
}

Expected<std::filesystem::path, std::string> upload_body_file(const Transfer& transfer) {
  return body_file_beside(transfer, "tamberly_upload_");
}

Reply import_upload(const ServerState& state, Request& request, Checked& checked) {
  if (!request.body_received) return map_failure(http::status::bad_request, "未找到上传文件");
  const Transfer& transfer = *checked.transfer;
  auto& tracker = *transfer.tracker;
  tracker.start(SyncDirection::Import, request.body_bytes);
  sync::ImportOptions options;
  options.clock = state.config.app.clock;
  auto imported = sync::import_database_with_route_progress(request.body_file.path_text(),
                                                            transfer.store, options, tracker);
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
