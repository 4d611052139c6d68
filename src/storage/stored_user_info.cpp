#include "storage/stored_user_info.h"

namespace penlark::storage {
namespace sj = strict_json;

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
  try {
    return stored_user_info_json(info).dump(2);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

namespace {

template <class F>
sj::Member member(std::string_view key, F read, bool optional = false) {
  return sj::Member{key, std::function<sj::Done(sj::Reader&)>(std::move(read)), optional};
}

auto optional_text(std::optional<std::string>& target) {
  return [&target](sj::Reader& r) -> sj::Done {
    target = PL_TRY(r.read_optional_string());
    return {};
  };
}

}  // namespace

sj::Done read_device_info(sj::Reader& r, DeviceInfo& out) {
  const sj::Member members[] = {
      member("device_name",
             [&](sj::Reader& r) -> sj::Done {
               out.device_name = PL_TRY(r.read_string());
               return {};
             }),
      member("device_id",
             [&](sj::Reader& r) -> sj::Done {
               out.device_id = PL_TRY(r.read_string());
               return {};
             }),
  };
  return r.read_struct("DeviceInfo", members);
}

sj::Done read_stored_user_info(sj::Reader& r, StoredUserInfo& out) {
  const sj::Member members[] = {
      member("id",
             [&](sj::Reader& r) -> sj::Done {
               out.id = PL_TRY(r.read_i64());
               return {};
             }),
      member("nickname",
             [&](sj::Reader& r) -> sj::Done {
               out.nickname = PL_TRY(r.read_string());
               return {};
             }),
      member("avatar",
             [&](sj::Reader& r) -> sj::Done {
               out.avatar = PL_TRY(r.read_string());
               return {};
             }),
      member("gender",
             [&](sj::Reader& r) -> sj::Done {
               out.gender = PL_TRY(r.read_i32());
               return {};
             }),
      member("status",
             [&](sj::Reader& r) -> sj::Done {
               out.status = PL_TRY(r.read_i32());
               return {};
             }),
      member("login_time",
             [&](sj::Reader& r) -> sj::Done {
               out.login_time = PL_TRY(r.read_string());
               return {};
             }),
      member(
          "device_info",
          [&](sj::Reader& r) -> sj::Done {
            DeviceInfo device;
            bool present = false;
            PL_CHECK(r.read_optional([&](sj::Reader& r) { return read_device_info(r, device); },
                                     present));
            out.device_info = present ? std::optional<DeviceInfo>(std::move(device)) : std::nullopt;
            return {};
          },
          true),
      member("jwt_token", optional_text(out.jwt_token), true),
      member("refresh_token", optional_text(out.refresh_token), true),
      member("session_token", optional_text(out.session_token), true),
  };
  return r.read_struct("StoredUserInfo", members);
}

Expected<StoredUserInfo, std::string> parse_stored_user_info(std::string_view text) {
  sj::Reader reader(text);
  StoredUserInfo info;
  auto done = read_stored_user_info(reader, info);
  if (done) done = reader.end();
  if (!done) return fail(done.error().text());
  return info;
}

}  // namespace penlark::storage
