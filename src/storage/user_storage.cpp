/*
 * Keeps the signed-in user in one JSON file whose credentials are encrypted, while callers see
 * them in plain form. Saving encrypts a copy of the record, serializes it and replaces the file;
 * loading picks how strictly to check the file, parses it and then decrypts each credential in
 * place. The encryption key lives in a file of its own, which saving may create and loading only
 * reads.
 */
#include "storage/user_storage.h"

#include <sys/stat.h>

#include "common/utf8.h"
#include "platform/folders.h"
#include "storage/credential_protection.h"
#include "storage/private_file.h"

namespace penlark::storage {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolder = "com.zorvane.pen_lark";
constexpr const char* kFileName = "user.json";
constexpr const char* kFallbackName = "pen_lark_user.json";

// The credential members, by name, for protecting and unprotecting them in place.
template <class F>
void for_each_credential(StoredUserInfo& info, F f) {
  // These names are also the associated data of the encryption, so changing one makes the values
  // already saved under it undecryptable.
  f("jwt_token", info.jwt_token);
  f("refresh_token", info.refresh_token);
  f("session_token", info.session_token);
}

// A file in a folder that others may write to (the temporary folder) could have been
// planted there; it is trusted only when it is a plain file of ours that only we can change.
bool in_shared_folder(const fs::path& path) {
  if (path == fs::path(platform::temp_dir()) / kFallbackName) return true;
  fs::path dir = path.parent_path();
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0) return false;
  // A folder of mode 1777 has both write bits set and counts as shared; one of mode 0700 does not.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

Expected<fs::path, std::string> user_config_file_path() {
  auto roaming = platform::roaming_data_dir();
  if (!roaming) return fail("无法获取配置目录");
  fs::path dir = *roaming / kFolder;
  if (auto made = platform::create_private_dirs(dir); !made) {
    return fail("创建存储目录失败: " + made.error());
  }
  return dir / kFileName;
}

// The cause of the failure is dropped here; callers that want to report it use
// user_config_file_path.
fs::path user_file_path_or_fallback() {
  auto path = user_config_file_path();
  if (path) return *path;
  return platform::temp_dir() / kFallbackName;
}

Expected<std::optional<StoredUserInfo>, std::string> user_storage_load(const fs::path& path) {
  using Loaded = std::optional<StoredUserInfo>;
  auto check = in_shared_folder(path) ? ReadCheck::kOwnedPrivate : ReadCheck::kRegular;
  auto text = read_regular_file(path, check);
  if (!text || !is_valid_utf8(*text)) return Loaded{};
  auto parsed = parse_stored_user_info(*text);
  if (!parsed) return fail("反序列化失败: " + parsed.error());
  StoredUserInfo info = std::move(*parsed);
  std::optional<CredentialKey> key;
  // Kept apart from key, because a failed load also leaves key empty and should not be tried again
  // for the next credential. A record without protected credentials does not touch the key file.
  bool key_loaded = false;
  for_each_credential(info, [&](const char* name, std::optional<std::string>& value) {
    if (!value) return;
    if (is_protected_credential(*value) && !key_loaded) {
      key = load_credential_key();
      key_loaded = true;
    }
    // A credential that no longer decrypts is as good as none: the user signs in again.
    value = unprotect_credential(key, name, *value);
  });
  return Loaded(std::move(info));
}

Status<std::string> user_storage_save(const fs::path& path, const StoredUserInfo& info) {
  // Encryption works on a copy, so the caller's record keeps its plain tokens.
  StoredUserInfo stored = info;
  std::optional<std::string> protect_error;
  // Without credentials no key is needed, and none is created.
  if (stored.jwt_token || stored.refresh_token || stored.session_token) {
    auto key = load_or_create_credential_key();
    if (!key) return fail("序列化失败: " + key.error());
    for_each_credential(stored, [&](const char* name, std::optional<std::string>& value) {
      // The lambda cannot return from the save itself, so the first error is carried out in
      // protect_error and later credentials are skipped.
      if (!value || protect_error) return;
      auto sealed = protect_credential(*key, name, *value);
      if (!sealed) {
        protect_error = sealed.error();
        return;
      }
      value = std::move(*sealed);
    });
  }
  // Checked before serializing, because after an error the copy still holds plain tokens, which
  // must not reach the disk.
  if (protect_error) return fail("序列化失败: " + *protect_error);
  auto text = serialize_stored_user_info_2(stored);
  if (!text) return fail("序列化失败: " + text.error());
  if (auto written = write_private_file(path, *text); !written) {
    return fail("写入失败: " + written.error());
  }
  return {};
}

Status<std::string> user_storage_remove(const fs::path& path) {
  std::error_code ec;
  // Removing a missing file leaves ec clear and so succeeds. The key file is not touched.
  fs::remove(path, ec);
  if (ec) return fail("删除失败: " + ec.message());
  return {};
}

}  // namespace penlark::storage
