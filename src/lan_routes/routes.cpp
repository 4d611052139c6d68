#include "lan_routes/routes.h"

#include <arpa/inet.h>

#include "sync/progress.h"

namespace penlark::lan_routes {

namespace {

constexpr auto kGet = http::verb::get;
constexpr auto kPost = http::verb::post;
constexpr auto kAnyPage = Origins::kAnyPage;
constexpr auto kTrustedPages = Origins::kTrustedPages;

template <auto Read>
BodyResult<JsonBody> read_as_body(std::string_view text) {
  auto read = Read(text);
  if (!read) return fail(std::move(read).error());
  return JsonBody(std::move(*read));
}

BodyResult<JsonBody> read_any_json_body(std::string_view text) {
  if (auto read = read_any_json(text); !read) return fail(std::move(read).error());
  return JsonBody();
}

constexpr BodyRule kNoBody{BodyKind::kNone};
constexpr BodyRule kRawBody{BodyKind::kRaw};
constexpr BodyRule kMultipartBody{BodyKind::kMultipart};
template <auto Read>
constexpr BodyRule kJsonOf{BodyKind::kJson, read_as_body<Read>};
constexpr BodyRule kAnyJson{BodyKind::kJson, read_any_json_body};

// method, pattern, body, pages answered, caller, handler [, before the body, body file, save
// failed]
constexpr RouteRow kRows[] = {
    {kPost, "/pair", kJsonOf<read_pairing_request>, kAnyPage, pairing_code, pair_phone},
    {kPost, "/login", kJsonOf<read_desktop_login_request>, kAnyPage, session_in_body, sign_in},
    {kPost, "/disconnect", kJsonOf<read_disconnect_request>, kAnyPage, session, disconnect},
    {kPost, "/sync/prepare", kJsonOf<read_sync_prepare_request>, kAnyPage, session, sync_prepare},
    {kPost, "/sync/database/export", kAnyJson, kAnyPage, session_map_form, export_database},
    {kPost, "/sync/database/import", kMultipartBody, kAnyPage, session_map_form, import_upload,
     upload_head, upload_body_file},
    {kGet, "/sync/progress", kNoBody, kAnyPage, session_logged, sync_progress},
    {kGet, "/sync/pull/{device_id}", kNoBody, kAnyPage, device_session, pull_from_phone},
    {kPost, "/sync/push/{device_id}", kRawBody, kAnyPage, device_token_or_session, receive_push,
     push_head, push_body_file, push_save_failed},
    {kPost, "/sync/trigger-pull/{device_id}", kNoBody, kTrustedPages, desktop_or_session_coded,
     trigger_pull},
    {kGet, "/sync/pull-pending/{device_id}", kNoBody, kTrustedPages, anyone, pull_pending},
    {kPost, "/sync/clear-pull/{device_id}", kNoBody, kTrustedPages,
     device_address_desktop_or_session, clear_pull},
    {kPost, "/device/register", kJsonOf<read_device_register_request>, kTrustedPages,
     paired_from_here, register_device},
    {kGet, "/devices", kNoBody, kTrustedPages, desktop_or_session, list_devices},
};

// A JSON row reads its body with its reader, and only a JSON row has one.
constexpr bool every_body_has_its_reader() {
  for (const RouteRow& row : kRows) {
    if ((row.body.kind == BodyKind::kJson) != (row.body.read_json != nullptr)) return false;
  }
  return true;
}
static_assert(every_body_has_its_reader());

// Raw and multipart bodies go to a file: their caller is asked on the head, before any byte
// is received, then the row's own head check runs.
bool asked_on_the_head(const RouteRow& row) {
  return row.body.kind == BodyKind::kRaw || row.body.kind == BodyKind::kMultipart;
}

Route bound(const RouteRow& row, const std::shared_ptr<const ServerState>& state) {
  Route route;
  route.method = row.method;
  route.pattern = row.pattern;
  route.body = row.body.kind;
  route.origins = row.origins;
  if (asked_on_the_head(row)) {
    route.before_body = [state, caller = row.caller.check,
                         head = row.before_body](const Request& request) -> std::optional<Reply> {
      if (auto found = caller(*state, request, JsonBody()); !found) return std::move(found).error();
      if (head) return head(*state, request);
      return std::nullopt;
    };
    route.handle = [state, handle = row.handle](Request& request) {
      return handle(*state, request, Checked{});
    };
  } else {
    if (row.before_body) {
      route.before_body = [state, head = row.before_body](const Request& request) {
        return head(*state, request);
      };
    }
    route.handle = [state, read = row.body.read_json, caller = row.caller.check,
                    handle = row.handle](Request& request) {
      Checked checked;
      if (read) {
        auto body = read(request.body);
        if (!body) return json_body_refusal(body.error());
        checked.body = std::move(*body);
      }
      auto found = caller(*state, request, checked.body);
      if (!found) return std::move(found).error();
      checked.session = std::move(*found);
      return handle(*state, request, checked);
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

}  // namespace penlark::lan_routes
