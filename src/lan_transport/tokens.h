// Taking the caller's tokens from the request headers. Tokens are never printed, logged or
// echoed in a reply.
#pragma once

#include <optional>
#include <string>

#include "lan_transport/message.h"

namespace penlark::lan_transport {

// "Authorization: Bearer <token>" (capital B, one space; the rest untrimmed, maybe empty),
// else the whole "X-Auth-Token"; each only when every byte is a tab or visible ASCII.
std::optional<std::string> extract_auth_token(const Request& request);

// The whole "X-Device-Token" value, when every byte is a tab or visible ASCII (empty too).
std::optional<std::string> device_token_header(const Request& request);

}  // namespace penlark::lan_transport
