#include "lan_routes/routes.h"

#include <arpa/inet.h>

#include "sync/progress.h"

namespace penlark::lan_routes {

namespace {

constexpr auto kGet = http::verb::get;
constexpr auto kPost = http::verb::post;
constexpr auto kNone = BodyKind::kNone;
constexpr auto kJson = BodyKind::kJson;
constexpr auto kRaw = BodyKind::kRaw;
constexpr auto kMultipart = BodyKind::kMultipart;
constexpr auto kAnyPage = Origins::kAnyPage;
constexpr auto kTrustedPages = Origins::kTrustedPages;

// method, pattern, body, pages answered, handler [, before the body, body file, save failed]
constexpr RouteRow kRows[] = {
    {kPost, "/pair", kJson, kAnyPage, pair_phone},
    {kPost, "/login", kJson, kAnyPage, sign_in},
    {kPost, "/disconnect", kJson, kAnyPage, disconnect},
    {kPost, "/sync/prepare", kJson, kAnyPage, sync_prepare},
    {kPost, "/sync/database/export", kJson, kAnyPage, export_database},
    {kPost, "/sync/database/import", kMultipart, kAnyPage, import_upload, upload_head,
     upload_body_file},
    {kGet, "/sync/progress", kNone, kAnyPage, sync_progress},
    {kGet, "/sync/pull/{device_id}", kNone, kAnyPage, pull_from_phone},
    {kPost, "/sync/push/{device_id}", kRaw, kAnyPage, receive_push, push_head, push_body_file,
     push_save_failed},
    {kPost, "/sync/trigger-pull/{device_id}", kNone, kTrustedPages, trigger_pull},
    {kGet, "/sync/pull-pending/{device_id}", kNone, kTrustedPages, pull_pending},
    {kPost, "/sync/clear-pull/{device_id}", kNone, kTrustedPages, clear_pull},
    {kPost, "/device/register", kJson, kTrustedPages, register_device},
    {kGet, "/devices", kNone, kTrustedPages, list_devices},
};

Route bound(const RouteRow& row, const std::shared_ptr<const ServerState>& state) {
  Route route;
  route.method = row.method;
  route.pattern = row.pattern;
  route.body = row.body;
  route.origins = row.origins;
  route.handle = [state, handle = row.handle](Request& request) { return handle(*state, request); };
  if (row.before_body) {
    route.before_body = [state, check = row.before_body](const Request& request) {
      return check(*state, request);
    };
  }
  if (row.body_file) route.body_file = [state, make = row.body_file] { return make(*state); };
  if (row.save_failed) route.save_failed = row.save_failed;
  return route;
}

}  // namespace

std::vector<Route> route_table(std::shared_ptr<const ServerState> state) {
  std::vector<Route> routes;
  for (const RouteRow& row : kRows) routes.push_back(bound(row, state));
  return routes;
}

bool transfer_busy(const ServerState& state) {
  const auto& tracker = *state.config.app.progress;
  if (tracker.transfer_slot_held()) return true;
  auto record = tracker.get();
  if (!record) return false;
  if (record->status != SyncStatus::Preparing && record->status != SyncStatus::InProgress)
    return false;
  // Every transfer holds the slot while it runs; a record without it is a preparation that
  // waits for the phone, and one nobody followed stops blocking after a while.
  auto age = tracker.now() - record->started_at;
  return age < state.config.preparation_lifetime;
}

bool is_ipv4_literal(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool desktop_or_session(const ServerState& state, const Request& request) {
  if (request.from_own_machine) return true;
  auto token = extract_auth_token(request);
  return token && state.config.app.pairing->validate_session_token(*token);
}

}  // namespace penlark::lan_routes
