#include "lan_routes/routes.h"

#include <arpa/inet.h>

#include <any>

#include "platform/process_memory.h"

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

// method, pattern, body, pages answered, caller, handler [, transfer, body file, save failed]
constexpr RouteRow kRows[] = {
    {kPost, "/pair", kJsonOf<read_pairing_request>, kAnyPage, pairing_code, pair_phone},
    {kPost, "/login", kJsonOf<read_desktop_login_request>, kAnyPage, session_in_body, sign_in},
    {kPost, "/disconnect", kJsonOf<read_disconnect_request>, kAnyPage, session, disconnect},
    {kPost, "/sync/prepare", kJsonOf<read_sync_prepare_request>, kAnyPage, session, sync_prepare},
    {kPost, "/sync/database/export", kAnyJson, kAnyPage, session_map_form, export_database,
     &kMapFormTransfer},
    {kPost, "/sync/database/import", kMultipartBody, kAnyPage, session_map_form, import_upload,
     &kMapFormTransfer, upload_body_file},
    {kGet, "/sync/progress", kNoBody, kAnyPage, session_logged, sync_progress},
    {kGet, "/sync/pull/{device_id}", kNoBody, kAnyPage, device_session, pull_from_phone},
    {kPost, "/sync/push/{device_id}", kRawBody, kAnyPage, device_token_or_session, receive_push,
     &kPushTransfer, push_body_file, push_save_failed},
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
// is received, then their transfer is taken there.
constexpr bool asked_on_the_head(const RouteRow& row) {
  return row.body.kind == BodyKind::kRaw || row.body.kind == BodyKind::kMultipart;
}

// A body that goes to a file is a transfer's, and its file lies beside the transfer's store.
constexpr bool every_file_is_a_transfers() {
  for (const RouteRow& row : kRows) {
    if (asked_on_the_head(row) != (row.body_file != nullptr)) return false;
    if (row.body_file && !row.transfer) return false;
  }
  return true;
}
static_assert(every_file_is_a_transfers());

// What the head took travels with the request to the handler.
using HeldTransfer = std::shared_ptr<Transfer>;

const Transfer& held_transfer(const Request& request) {
  return **std::any_cast<HeldTransfer>(&request.held);
}

std::optional<Transfer> take_held_transfer(Request& request) {
  auto* held = std::any_cast<HeldTransfer>(&request.held);
  if (!held) return std::nullopt;
  std::optional<Transfer> transfer(std::move(**held));
  request.held.reset();
  return transfer;
}

// Runs the handler. A transfer that ends with it has freed its buffers on the workers that
// served it, whose arenas keep them: they go back to the system (a push's import does the
// same when it ends).
Reply handled(const ServerState& state, Request& request, Checked& checked, Handler handle) {
  const bool transfer = checked.transfer.has_value();
  Reply reply = handle(state, request, checked);
  if (transfer) {
    checked.transfer.reset();
    platform::give_back_freed_memory();
  }
  return reply;
}

Route bound(const RouteRow& row, const std::shared_ptr<const ServerState>& state) {
  Route route;
  route.method = row.method;
  route.pattern = row.pattern;
  route.body = row.body.kind;
  route.origins = row.origins;
  if (asked_on_the_head(row)) {
    route.before_body = [state, caller = row.caller.check,
                         rule = row.transfer](Request& request) -> std::optional<Reply> {
      if (auto found = caller(*state, request, JsonBody()); !found) return std::move(found).error();
      if (!rule) return std::nullopt;
      auto transfer = take_transfer(*state, *rule);
      if (!transfer) return std::move(transfer).error();
      request.held = std::make_shared<Transfer>(std::move(*transfer));
      return std::nullopt;
    };
    route.handle = [state, handle = row.handle](Request& request) {
      Checked checked;
      checked.transfer = take_held_transfer(request);
      return handled(*state, request, checked, handle);
    };
  } else {
    route.handle = [state, read = row.body.read_json, caller = row.caller.check,
                    rule = row.transfer, handle = row.handle](Request& request) {
      Checked checked;
      if (read) {
        auto body = read(request.body);
        if (!body) return json_body_refusal(body.error());
        checked.body = std::move(*body);
      }
      auto found = caller(*state, request, checked.body);
      if (!found) return std::move(found).error();
      checked.session = std::move(*found);
      if (rule) {
        auto transfer = take_transfer(*state, *rule);
        if (!transfer) return std::move(transfer).error();
        checked.transfer = std::move(*transfer);
      }
      return handled(*state, request, checked, handle);
    };
  }
  if (row.body_file) {
    route.body_file = [make = row.body_file](const Request& request) {
      return make(held_transfer(request));
    };
  }
  if (row.save_failed) route.save_failed = row.save_failed;
  return route;
}

}  // namespace

std::vector<Route> route_table(std::shared_ptr<const ServerState> state) {
  std::vector<Route> routes;
  for (const RouteRow& row : kRows) routes.push_back(bound(row, state));
  return routes;
}

bool is_ipv4_literal(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace penlark::lan_routes
