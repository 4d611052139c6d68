// The stored-user file: the user the phone signed in, remembered across runs.
//
// Where it lives: "com.zorvane.pen_lark/user.json" under the roaming folder (a 0700
// folder, the file 0600). The credential members are kept encrypted at rest
// (credential_protection.h); every function here hands them out in plain form.
// The functions block on the disk: call them from a worker thread, not the UI thread.
// Nothing here prints or logs anything, tokens least of all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"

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

// The file's path, creating its folder (0700) with missing parents. Errors:
// "无法获取配置目录", or "创建存储目录失败: " + the system's text.
Expected<std::filesystem::path, std::string> user_config_file_path();

// user_config_file_path(), or "pen_lark_user.json" in the temporary folder when that fails.
std::filesystem::path user_file_path_or_fallback();

// No user when the file is missing, unreadable or not UTF-8 (and, for a file in the shared
// temporary folder, when it is not a regular file of ours closed to group and others).
// Error "反序列化失败: " + the reader's description (with line and column) when the text is
// not a record. A protected credential that cannot be decrypted (key gone, file tampered)
// reads as absent.
Expected<std::optional<StoredUserInfo>, std::string> user_storage_load(
    const std::filesystem::path& path);

// Writes the file form with the credentials protected: to a temporary file in the same
// folder, synced, then renamed over the old file, so a failed write keeps the old user.
// Errors: "序列化失败: " + cause, "写入失败: " + the system's text.
Status<std::string> user_storage_save(const std::filesystem::path& path,
                                      const StoredUserInfo& info);

// The small value that holds the file's path.
struct UserStorage {
  std::filesystem::path path;

  Expected<std::optional<StoredUserInfo>, std::string> load() const {
    return user_storage_load(path);
  }
  Status<std::string> save(const StoredUserInfo& info) const {
    return user_storage_save(path, info);
  }
};

// ---- JSON forms ---------------------------------------------------------------------------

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

}  // namespace penlark::storage
