#include "storage/user_storage.h"

namespace penlark::storage {

Expected<std::filesystem::path, std::string> user_config_file_path() {
  return fail("无法获取配置目录");
}

std::filesystem::path user_file_path_or_fallback() { return {}; }

Expected<std::optional<StoredUserInfo>, std::string> user_storage_load(
    const std::filesystem::path&) {
  return std::optional<StoredUserInfo>{};
}

Status<std::string> user_storage_save(const std::filesystem::path&, const StoredUserInfo&) {
  return fail("写入失败: not ready");
}

ordered_json device_info_json(const DeviceInfo& d) {
  ordered_json j = ordered_json::object();
  j["device_name"] = d.device_name;
  j["device_id"] = d.device_id;
  return j;
}

ordered_json stored_user_info_json(const StoredUserInfo& u) {
  ordered_json j = ordered_json::object();
  j["id"] = u.id;
  j["nickname"] = u.nickname;
  j["avatar"] = u.avatar;
  j["gender"] = u.gender;
  j["status"] = u.status;
  j["login_time"] = u.login_time;
  j["device_info"] = u.device_info ? device_info_json(*u.device_info) : ordered_json(nullptr);
  if (u.jwt_token) j["jwt_token"] = *u.jwt_token;
  if (u.refresh_token) j["refresh_token"] = *u.refresh_token;
  if (u.session_token) j["session_token"] = *u.session_token;
  return j;
}

std::string serialize_stored_user_info(const StoredUserInfo& info) {
  return to_text(stored_user_info_json(info));
}

std::string stored_user_reply(const std::optional<StoredUserInfo>& info) {
  return info ? serialize_stored_user_info(*info) : std::string("null");
}

Expected<std::string, std::string> serialize_stored_user_info_2(const StoredUserInfo& info) {
  return stored_user_info_json(info).dump(2);
}

Expected<StoredUserInfo, std::string> parse_stored_user_info(std::string_view) {
  return fail("not ready");
}

}  // namespace penlark::storage
