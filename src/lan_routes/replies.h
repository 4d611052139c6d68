// The reply envelopes of the LAN routes. Record replies keep their members in declared
// order; map replies (ErrorCodeReply and the single routes' small objects) are written in
// ascending key order. An absent member is left out, not written as null.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "common/json.h"
#include "lan_routes/transport_names.h"

namespace penlark::lan_routes {

// ApiResponse / SimpleResponse: {"success", "data"?, "error"?}.
Reply api_success(std::optional<ordered_json> data = std::nullopt);
Reply api_failure(http::status status, std::string error);

// ErrorCodeReply: {"code", "message", "success": false}.
Reply error_code_reply(http::status status, std::string code, std::string message);

// A map reply: members written in ascending key order whatever order they are given in.
json map_object(std::initializer_list<std::pair<const char*, json>> members);

// {"error", "success": false}, the map form of the export and upload routes.
Reply map_failure(http::status status, std::string error);

}  // namespace penlark::lan_routes
