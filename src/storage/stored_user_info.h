// The signed-in user record and its JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"
#include "common/strict_json.h"

namespace penlark::storage {

// The phone through which the user signed in.
struct DeviceInfo {
  std::string device_name;
  std::string device_id;

  bool operator==(const DeviceInfo&) const = default;
};

struct StoredUserInfo {
  int64_t id = 0;
  std::string nickname;
  std::string avatar;
  int32_t gender = 0;
  int32_t status = 0;
  std::string login_time;
  std::optional<DeviceInfo> device_info;
  // Credentials: never print these.
  std::optional<std::string> jwt_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> session_token;

  bool operator==(const StoredUserInfo&) const = default;
};

// The record as a JSON value in member order: device_info null when absent, absent
// credentials left out. For embedding in other replies.
ordered_json stored_user_info_json(const StoredUserInfo& info);
ordered_json device_info_json(const DeviceInfo& info);

// The reply form: compact text of stored_user_info_json. Throws nothing; invalid UTF-8
// (never expected) is replaced.
std::string serialize_stored_user_info(const StoredUserInfo& info);
// The reply of the stored-user command: the record's reply form, or "null" when no user.
std::string stored_user_reply(const std::optional<StoredUserInfo>& info);

// The file form (indented by two spaces), credentials written as held in `info`.
// Fails with the writer's cause (e.g. a member that is not UTF-8).
Expected<std::string, std::string> serialize_stored_user_info_2(const StoredUserInfo& info);

// Reads a record from JSON text by the strict rules of the file (object or ten-value array,
// duplicate keys refused, unknown keys skipped). The error is the reader's description
// followed by " at line L column C". Credentials are returned as written in the text.
Expected<StoredUserInfo, std::string> parse_stored_user_info(std::string_view text);

// The strict readers at the reader's place in a text (for records that nest them).
strict_json::Done read_stored_user_info(strict_json::Reader& r, StoredUserInfo& out);
strict_json::Done read_device_info(strict_json::Reader& r, DeviceInfo& out);

}  // namespace penlark::storage
