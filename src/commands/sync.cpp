/*
 * Answers the desktop's pairing and sync commands from objects held in the shared state: the
 * pairing manager, the progress tracker and the WebSocket clients. The table at the end reads the
 * arguments and passes them to small functions that build the JSON reply, where null stands for
 * nothing found. The pairing checks look a session up by its code, while unpairing looks for a
 * device id among the paired sessions. prepare_sync also reads the store, and only once a device
 * is paired.
 */
#include "commands/sync.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>

#include "common/debug_text.h"
#include "common/output_line.h"
#include "common/rfc3339.h"
#include "sync/export.h"
#include "websocket/clients.h"

namespace penlark::commands::sync {
namespace {

using dispatch::answer;
using dispatch::answer_null;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

CommandResult generate_pairing_code(PairingManager& pairing) {
  return answer(json(pairing.generate_new_code()));
}

CommandResult get_current_pairing_code(const PairingManager& pairing) {
  auto code = pairing.get_current_code();
  return code ? answer(json(*code)) : answer_null();
}

// Looks at the form alone. The pairing manager is not asked, so a well-formed code that was never
// issued also answers true.
CommandResult validate_pairing_code(const std::string& code) {
  return answer(json(pairing::has_pairing_code_form(code)));
}

CommandResult check_pairing_status(const PairingManager& pairing, const std::string& code) {
  auto user = pairing.find_user_info_by_code(code);
  if (!user) return answer_null();
  // The page needs the profile; the phone's credentials stay in the session.
  user->jwt_token.reset();
  // The record goes whole to the serializer, so each credential has to be cleared before that
  // call. A credential field added to the record later needs its own reset here.
  user->refresh_token.reset();
  user->session_token.reset();
  return storage::serialize_stored_user_info(*user);
}

// Borrows the stored-user shape to carry a device: only device_info and session_token are filled,
// the other fields keep their defaults. Unlike check_pairing_status, this reply does carry the
// session token.
CommandResult check_pairing_device_info(const PairingManager& pairing, const std::string& code) {
  auto info = pairing.find_device_info_by_code(code);
  if (!info) return answer_null();
  storage::StoredUserInfo user;
  user.device_info = storage::DeviceInfo{info->device_name, info->device_id};
  user.session_token = info->token;
  return storage::serialize_stored_user_info(user);
}

CommandResult get_paired_device(const PairingManager& pairing) {
  auto paired = pairing_state_get_paired_device(pairing);
  out_line(fmt::format("[DEBUG] get_paired_device: found {} sync sessions", paired.size()));
  // With several paired devices, the one that comes first in the list is the one reported.
  if (!paired.empty()) {
    return answer(paired_device_info_json(paired.front()));
  }
  // Reached only when nothing is paired. The unexpired sessions are written to the log to show
  // what is there instead; whatever they hold, the answer stays null.
  auto active = unexpired_sessions_collect(pairing);
  out_line(fmt::format("[DEBUG] total active sessions: {}", active.size()));
  for (const auto& s : active)
    out_line(fmt::format("[DEBUG]   session: device_id={}, session_type={}, user_info.is_some={}",
                         printable_text(s.device_id), session_type_text(s.session_type),
                         s.user_info ? "true" : "false"));
  return answer_null();
}

// The phone is forgotten wholly: its address is no longer known (a sign-in made through it
// stays) and no WebSocket it holds is served further.
CommandResult unpair_device(PairingManager& pairing, WsClients* ws_clients,
                            const std::string& device_id) {
  // Only paired sessions are searched, so the id of a session that is not yet paired ends in the
  // error below. The search stops at the first match.
  for (const auto& s : pairing_state_get_paired_device(pairing)) {
    if (s.device_id == device_id) {
      pairing.remove_session(s.token);
      pairing.forget_address(s.client_ip);
      // Sockets are closed by the session's address, not by device id. The clients object may be
      // null, and the unpairing still succeeds then.
      if (ws_clients) ws_clients->close_from(s.client_ip);
      return answer_null();
    }
  }
  return fail("未找到对应的配对设备");
}

CommandResult get_sync_progress(const SyncProgressTracker& progress) {
  auto p = progress.get();
  // Null tells the page that the tracker holds no progress, as opposed to a progress of 0.
  return p ? answer(sync_progress_info_json(*p)) : answer_null();
}

// Answers null without looking at whether a sync was under way.
CommandResult cancel_sync(SyncProgressTracker& progress) {
  progress.cancel();
  return answer_null();
}

CommandResult prepare_sync(const CommandContext& ctx) {
  // Checked before the store is opened, so without a paired device this error wins over any
  // trouble with the store.
  if (pairing_state_get_paired_device(*ctx.state().pairing).empty()) return fail("请先配对设备");
  auto path = PL_TRY(ctx.store_path());
  auto summary = penlark::sync::read_database_summary(path);
  if (!summary) return fail("获取数据库信息失败: " + summary.error().display());
  // An age, not a point in time: it goes out as last_modified, so a file written 90 seconds ago
  // gives 90.
  uint64_t age = file_age_seconds(path, ctx.state().clock());
  ordered_json j;
  j["database_size"] = summary->file_size;
  j["database_version"] = summary->user_version;
  j["tables"] = summary->table_count;
  j["books"] = 0;
  j["chapters"] = 0;
  j["last_modified"] = age;
  return answer(j);
}

}  // namespace

uint64_t file_age_seconds(const std::string& path, std::chrono::system_clock::time_point now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Both instants at full precision, the difference's fraction dropped: a file written 0.2 s
  // ago is 0 seconds old even when a second boundary lies between.
  auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // Must come before the cast below: a difference of -5 s turned into an unsigned number would be
  // an age of nearly 2^64 seconds.
  if (written > now) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(now - written).count());
}

ordered_json paired_device_info_json(const PairingSession& s) {
  ordered_json j;
  j["device_id"] = s.device_id;
  j["device_name"] = s.device_name;
  // Derived from the id, with case counting: "ios-7" gives ios, while an id without that
  // lower-case text, "iOS-7" included, gives android.
  j["platform"] = s.device_id.find("ios") != std::string::npos ? "ios" : "android";
  j["connected_at"] = rfc3339_utc(s.created_at);
  return j;
}

ordered_json sync_progress_info_json(const SyncProgress& p) {
  ordered_json j;
  j["operation"] = sync_direction_text(p.operation);
  j["status"] = sync_status_text(p.status);
  j["step"] = sync_step_text(p.step);
  j["progress"] = p.progress;
  j["transferred_bytes"] = p.transferred_bytes;
  j["total_bytes"] = p.total_bytes;
  // The key is written either way, null when there is no error, so the reply keeps one shape.
  j["error"] = p.error ? ordered_json(*p.error) : ordered_json(nullptr);
  return j;
}

// The pairing manager and the progress tracker are dereferenced by these handlers, so the state
// must hold both before a command that uses them is dispatched. Only ws_clients may be null.
std::vector<dispatch::CommandSpec> sync_commands() {
  using dispatch::Mode;
  return {
      {"generate_pairing_code", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         return generate_pairing_code(*ctx.state().pairing);
       }},
      {"get_current_pairing_code", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         return get_current_pairing_code(*ctx.state().pairing);
       }},
      {"validate_pairing_code", Mode::Async,
       [](CommandContext&, const Args& args) -> CommandResult {
         auto code = PL_TRY(args.get<std::string>("code"));
         return validate_pairing_code(code);
       }},
      {"check_pairing_status", Mode::Async,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto code = PL_TRY(args.get<std::string>("code"));
         return check_pairing_status(*ctx.state().pairing, code);
       }},
      {"check_pairing_device_info", Mode::Async,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto code = PL_TRY(args.get<std::string>("code"));
         return check_pairing_device_info(*ctx.state().pairing, code);
       }},
      {"get_paired_device", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         return get_paired_device(*ctx.state().pairing);
       }},
      {"unpair_device", Mode::Async,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto device_id = PL_TRY(args.get<std::string>("deviceId"));
         return unpair_device(*ctx.state().pairing, ctx.state().ws_clients.get(), device_id);
       }},
      {"check_pairing_crowded", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         return answer(json(ctx.state().pairing->pairing_crowded()));
       }},
      {"get_sync_progress", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         return get_sync_progress(*ctx.state().progress);
       }},
      {"cancel_sync", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         return cancel_sync(*ctx.state().progress);
       }},
      {"prepare_sync", Mode::Async,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         PL_TRY(args.get<std::string>("direction"));  // required, its value not consulted
         return prepare_sync(ctx);
       }},
  };
}

}  // namespace penlark::commands::sync
