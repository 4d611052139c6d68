/*
 * Converts the signed-in user record to JSON and back. Both written forms start from the same JSON
 * value, one as compact reply text and one indented for the file, while reading goes through
 * tables that tie each member name to a field. Credentials pass through unchanged in both
 * directions, so encrypting and decrypting them is up to the caller.
 */
#include "storage/stored_user_info.h"

namespace penlark::storage {
namespace sj = strict_json;

ordered_json device_info_json(const DeviceInfo& d) {
  ordered_json j = ordered_json::object();
  j["device_name"] = d.device_name;
  j["device_id"] = d.device_id;
  return j;
}

// Members come out in the order they are assigned here. A member added here also needs an entry in
// read_stored_user_info, or it would be lost between saving and loading.
ordered_json stored_user_info_json(const StoredUserInfo& u) {
  ordered_json j = ordered_json::object();
  j["id"] = u.id;
  j["nickname"] = u.nickname;
  j["avatar"] = u.avatar;
  j["gender"] = u.gender;
  j["status"] = u.status;
  j["login_time"] = u.login_time;
  // A missing device is written as null, whereas missing credentials below get no key at all.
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
  try {
    // dump throws on text that is not UTF-8; the exception becomes an error here, so a save can
    // report it.
    return stored_user_info_json(info).dump(2);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

sj::Done read_device_info(sj::Reader& r, DeviceInfo& out) {
  const sj::Member members[] = {
      sj::member("device_name", sj::into(out.device_name)),
      sj::member("device_id", sj::into(out.device_id)),
  };
  return r.read_struct("DeviceInfo", members);
}

// The last four entries carry an extra true; they are the fields that StoredUserInfo holds as
// optionals.
sj::Done read_stored_user_info(sj::Reader& r, StoredUserInfo& out) {
  const sj::Member members[] = {
      sj::member("id", sj::into(out.id)),
      sj::member("nickname", sj::into(out.nickname)),
      sj::member("avatar", sj::into(out.avatar)),
      sj::member("gender", sj::into(out.gender)),
      sj::member("status", sj::into(out.status)),
      sj::member("login_time", sj::into(out.login_time)),
      sj::member(
          "device_info",
          [&](sj::Reader& r) -> sj::Done {
            // Read into a local first, so that device_info is set only after the value was read
            // without error, and is cleared when none was present.
            DeviceInfo device;
            bool present = false;
            PL_CHECK(r.read_optional([&](sj::Reader& r) { return read_device_info(r, device); },
                                     present));
            out.device_info = present ? std::optional<DeviceInfo>(std::move(device)) : std::nullopt;
            return {};
          },
          true),
      sj::member("jwt_token", sj::into(out.jwt_token), true),
      sj::member("refresh_token", sj::into(out.refresh_token), true),
      sj::member("session_token", sj::into(out.session_token), true),
  };
  return r.read_struct("StoredUserInfo", members);
}

Expected<StoredUserInfo, std::string> parse_stored_user_info(std::string_view text) {
  sj::Reader reader(text);
  StoredUserInfo info;
  auto done = read_stored_user_info(reader, info);
  // Runs only after the record was read, so an earlier error is kept and reported.
  if (done) done = reader.end();
  if (!done) return fail(done.error().text());
  return info;
}

}  // namespace penlark::storage
