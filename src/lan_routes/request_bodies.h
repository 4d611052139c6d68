// The JSON request bodies of the LAN server, read straight from the body text by the strict
// reader (keys in the order written, a repeated key refused, the position of a failure
// reported). A body that does not read is answered 400 "Json deserialize error: <cause>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/expected.h"
#include "common/strict_json.h"
#include "lan_routes/transport_names.h"
#include "sync/progress.h"
#include "websocket/messages.h"

namespace penlark::lan_routes {

struct PairingRequest {
  std::string code;
  std::string device_name;
  std::string device_id;
};

struct DesktopLoginRequest {
  std::string token;
  std::optional<std::string> jwt_token;
  UserInfoData user_info;
};

struct DisconnectRequest {
  std::string device_id;
};

struct SyncPrepareRequest {
  SyncDirection direction = SyncDirection::Export;
};

struct DeviceRegisterRequest {
  std::string device_id;
  std::string device_name;
  std::string device_type;
  std::optional<std::string> device_ip;
};

template <class T>
using BodyResult = Expected<T, strict_json::Error>;

BodyResult<PairingRequest> read_pairing_request(std::string_view body);
BodyResult<DesktopLoginRequest> read_desktop_login_request(std::string_view body);
BodyResult<DisconnectRequest> read_disconnect_request(std::string_view body);
BodyResult<SyncPrepareRequest> read_sync_prepare_request(std::string_view body);
BodyResult<DeviceRegisterRequest> read_device_register_request(std::string_view body);
// Any JSON value, read for its form only (the export route ignores it).
Status<strict_json::Error> read_any_json(std::string_view body);

// A JSON body as its route's reader read it (std::monostate: read for its form alone, or no
// JSON body).
using JsonBody = std::variant<std::monostate, PairingRequest, DesktopLoginRequest,
                              DisconnectRequest, SyncPrepareRequest, DeviceRegisterRequest>;

// 400 "Json deserialize error: <cause> at line L column C".
Reply json_body_refusal(const strict_json::Error& error);

}  // namespace penlark::lan_routes
