// The notifications the WebSocket server pushes: {"type": …, "data": …}.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common/json.h"

namespace penlark {

// The user profile the phone hands over at sign-in.
struct UserInfoData {
  int64_t id = 0;
  std::string nickname;
  std::string avatar;
  int32_t gender = 0;
  int32_t status = 0;
};
ordered_json user_info_data_json(const UserInfoData& u);

struct LoginSuccessData {
  UserInfoData user;
  std::string device;
  std::string timestamp;
};

struct SyncRequestData {
  std::string operation;
  std::string timestamp;
};

struct WsErrorData {
  std::string message;
};

struct WsMessage {
  std::variant<LoginSuccessData, SyncRequestData, WsErrorData> body;

  static WsMessage login_success(LoginSuccessData d) { return {std::move(d)}; }
  static WsMessage sync_request(SyncRequestData d) { return {std::move(d)}; }
  static WsMessage error(std::string text) { return {WsErrorData{std::move(text)}}; }

  // "login_success", "sync_request" or "error".
  const char* type() const;
  // {"type": …, "data": …}, keys in that order; LoginSuccessData as "user", "device",
  // "timestamp"; SyncRequestData as "operation", "timestamp"; an error's data is its text.
  ordered_json to_json() const;
  std::string to_text() const;
};

}  // namespace penlark
