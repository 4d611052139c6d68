// The stored-user file: the user the phone signed in, remembered across runs.
//
// Where it lives: "com.zorvane.pen_lark/user.json" under the roaming folder (a 0700
// folder, the file 0600). The credential members are kept encrypted at rest
// (credential_protection.h); every function here hands them out in plain form.
// The functions block on the disk: call them from a worker thread, not the UI thread.
// Nothing here prints or logs anything, tokens least of all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.h"
#include "storage/stored_user_info.h"

namespace penlark::storage {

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

// Removes the file: the user signs out at this desk and its tokens must serve no one after.
// A missing file is already removed. Error: "删除失败: " + the system's text.
Status<std::string> user_storage_remove(const std::filesystem::path& path);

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

}  // namespace penlark::storage
