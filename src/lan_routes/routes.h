// The route table of the LAN sync server: the 14 routes in their registration order, each
// area's rows made in its own file.
#pragma once

#include <memory>
#include <vector>

#include "lan_routes/server_state.h"
#include "lan_transport/route.h"

namespace penlark::server {

std::vector<Route> lan_routes(std::shared_ptr<const ServerState> state);

// The rows by area.
Route pair_route(std::shared_ptr<const ServerState> state);
Route login_route(std::shared_ptr<const ServerState> state);
Route disconnect_route(std::shared_ptr<const ServerState> state);
Route list_devices_route(std::shared_ptr<const ServerState> state);
Route register_device_route(std::shared_ptr<const ServerState> state);
Route sync_prepare_route(std::shared_ptr<const ServerState> state);
Route trigger_pull_route(std::shared_ptr<const ServerState> state);
Route pull_pending_route(std::shared_ptr<const ServerState> state);
Route clear_pull_route(std::shared_ptr<const ServerState> state);
Route export_route(std::shared_ptr<const ServerState> state);
Route progress_route(std::shared_ptr<const ServerState> state);
Route pull_route(std::shared_ptr<const ServerState> state);
Route push_route(std::shared_ptr<const ServerState> state);
Route upload_route(std::shared_ptr<const ServerState> state);

// Whether a transfer counts as running for the export and upload routes: the transfer slot
// is held, or a preparation is younger than the configured lifetime.
bool transfer_busy(const ServerState& state);

// Dotted-quad IPv4 text, nothing else (no names, ports or paths).
bool is_ipv4_literal(const std::string& text);

// The caller is this machine or holds a live session token.
bool desktop_or_session(const ServerState& state, const Request& request);

}  // namespace penlark::server
