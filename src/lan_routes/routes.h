// The route table of the LAN sync server: one row per route, in registration order, each
// with its whole access rule (the pages it answers, its caller) and its area's handler
// (routes_session, routes_pull, routes_transfer, routes_devices).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "lan_routes/callers.h"
#include "lan_routes/request_bodies.h"
#include "lan_routes/server_state.h"
#include "lan_routes/transfer_lease.h"
#include "lan_routes/transport_names.h"

namespace penlark::lan_routes {

// What a row names: how its body is read, who may call it, its handler, and for a transfer
// row the transfer it takes once its caller is admitted (on the head for a body that goes to
// a file, before the handler for a JSON body), the private file a raw or multipart body goes
// into and the reply when it cannot be stored (the transport's Route says when each runs).
using Handler = Reply (*)(const ServerState& state, Request& request, Checked& checked);
using JsonReader = BodyResult<JsonBody> (*)(std::string_view body);
using BodyFile = Expected<std::filesystem::path, std::string> (*)(const Transfer& transfer);
using SaveFailed = Reply (*)(std::string cause);

// A row's body: its kind and, for a JSON body, the reader the table reads it with (refused
// with json_body_refusal before the caller is asked).
struct BodyRule {
  BodyKind kind;
  JsonReader read_json = nullptr;
};

struct RouteRow {
  http::verb method;
  const char* pattern;
  BodyRule body;
  Origins origins;
  CallerRule caller;
  Handler handle;
  const TransferRule* transfer = nullptr;
  BodyFile body_file = nullptr;
  SaveFailed save_failed = nullptr;
};

// The table's rows bound to the server's state, as the transport serves them.
std::vector<Route> route_table(std::shared_ptr<const ServerState> state);

// Pairing, sign-in, disconnect and the paired phones (routes_session.cpp).
Reply pair_phone(const ServerState& state, Request& request, Checked& checked);
Reply sign_in(const ServerState& state, Request& request, Checked& checked);
Reply disconnect(const ServerState& state, Request& request, Checked& checked);
Reply list_devices(const ServerState& state, Request& request, Checked& checked);

// The pull from the phone's receiver (routes_pull.cpp).
Reply pull_from_phone(const ServerState& state, Request& request, Checked& checked);

// Whole-database transfers and their progress (routes_transfer.cpp).
Reply export_database(const ServerState& state, Request& request, Checked& checked);
Reply sync_progress(const ServerState& state, Request& request, Checked& checked);
Expected<std::filesystem::path, std::string> push_body_file(const Transfer& transfer);
Reply push_save_failed(std::string cause);
Reply receive_push(const ServerState& state, Request& request, Checked& checked);
Expected<std::filesystem::path, std::string> upload_body_file(const Transfer& transfer);
Reply import_upload(const ServerState& state, Request& request, Checked& checked);
// The push's refusals are its error codes, and a preparation waits for it; the export's and
// the upload's are the map form {error, success}.
extern const TransferRule kPushTransfer;
extern const TransferRule kMapFormTransfer;

// The device registry and the desktop's requests for a push (routes_devices.cpp).
Reply register_device(const ServerState& state, Request& request, Checked& checked);
Reply sync_prepare(const ServerState& state, Request& request, Checked& checked);
Reply trigger_pull(const ServerState& state, Request& request, Checked& checked);
Reply pull_pending(const ServerState& state, Request& request, Checked& checked);
Reply clear_pull(const ServerState& state, Request& request, Checked& checked);

// Dotted-quad IPv4 text, nothing else (no names, ports or paths).
bool is_ipv4_literal(const std::string& text);

}  // namespace penlark::lan_routes
