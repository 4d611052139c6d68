// The transport's names the routes speak in: the request, its reply and the replies' makers,
// the route row and its kinds, and the tokens a request carries.
#pragma once

#include "lan_transport/message.h"
#include "lan_transport/route.h"
#include "lan_transport/tokens.h"

namespace penlark::lan_routes {

namespace http = lan_transport::http;

using lan_transport::BodyKind;
using lan_transport::device_token_header;
using lan_transport::empty_reply;
using lan_transport::extract_auth_token;
using lan_transport::json_reply;
using lan_transport::Origins;
using lan_transport::Reply;
using lan_transport::Request;
using lan_transport::Route;
using lan_transport::text_reply;

}  // namespace penlark::lan_routes
