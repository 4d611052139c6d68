/*
 * Turns the text of a request body into a typed struct, or into an error that becomes a 400 reply.
 * Each struct's reader hands read_body a lambda that ties member names to the fields of the result
 * and calls read_struct. Nested values, the user info and the direction, are read by their own
 * functions on the same Reader, so they carry on from where the outer object stands. read_any_json
 * builds no struct and checks the form alone.
 */
#include "lan_routes/request_bodies.h"

#include <fmt/format.h>

namespace penlark::lan_routes {
namespace sj = strict_json;

namespace {

sj::Done read_user_info(sj::Reader& r, UserInfoData& out) {
  const sj::Member members[] = {
      sj::member("id", sj::into(out.id)),         sj::member("nickname", sj::into(out.nickname)),
      sj::member("avatar", sj::into(out.avatar)), sj::member("gender", sj::into(out.gender)),
      sj::member("status", sj::into(out.status)),
  };
  return r.read_struct("UserInfoData", members);
}

constexpr std::string_view kExport = "export";
constexpr std::string_view kImport = "import";

// The match is exact, so "Export" is refused as an unknown variant. out is written only on a
// match.
sj::Done direction_from_name(sj::Reader& r, const std::string& name, SyncDirection& out) {
  if (name == kExport) {
    out = SyncDirection::Export;
  } else if (name == kImport) {
    out = SyncDirection::Import;
  } else {
    return fail(r.error(
        fmt::format("unknown variant `{}`, expected `{}` or `{}`", name, kExport, kImport)));
  }
  return {};
}

// A unit variant: its name as a string, or an object {"name": null}.
sj::Done read_direction(sj::Reader& r, SyncDirection& out) {
  // parse_whitespace leaves the character it returns unread. That is why `{`, `:` and `}` each
  // need eat_char, while read_string is called with its opening quote still in place.
  auto c = r.parse_whitespace();
  if (!c) return fail(r.peek_error("EOF while parsing a value"));
  if (*c == '"') {
    std::string name = PL_TRY(r.read_string());
    return direction_from_name(r, name, out);
  }
  if (*c != '{') return fail(r.peek_error("expected value"));
  r.eat_char();
  auto k = r.parse_whitespace();
  // An empty optional also compares unequal to the quote, so the end of the text lands here too
  // and is told apart inside.
  if (k != '"') {
    if (!k) return fail(r.peek_error("EOF while parsing a value"));
    return fail(r.peek_invalid_type("variant identifier"));
  }
  std::string name = PL_TRY(r.read_string());
  // out is set before the rest of the object is checked. A later failure does no harm, since
  // read_body then returns the error and drops the struct.
  PL_CHECK(direction_from_name(r, name, out));
  auto colon = r.parse_whitespace();
  if (colon != ':') {
    return fail(r.peek_error(colon ? "expected `:`" : "EOF while parsing an object"));
  }
  r.eat_char();
  bool present = false;
  // The callback refuses any value it is called for, which leaves null as the one accepted
  // content. The call needs present, but nothing reads it afterwards.
  PL_CHECK(r.read_optional(
      [](sj::Reader& r) -> sj::Done { return fail(r.peek_invalid_type("unit")); }, present));
  auto close = r.parse_whitespace();
  // Exactly one member is allowed: {"export": null, "import": null} meets a comma here instead of
  // the brace and fails with "expected value".
  if (close == '}') {
    r.eat_char();
    return {};
  }
  return fail(r.error(close ? "expected value" : "EOF while parsing an object"));
}

template <class T, class F>
BodyResult<T> read_body(std::string_view body, F read_members) {
  sj::Reader reader(body);
  T out{};
  auto done = read_members(reader, out);
  // The end of the text is checked only after the members were read, so an earlier error is never
  // replaced by a later one.
  if (done) done = reader.end();
  if (!done) return fail(std::move(done).error());
  return out;
}

}  // namespace

BodyResult<PairingRequest> read_pairing_request(std::string_view body) {
  return read_body<PairingRequest>(body, [](sj::Reader& r, PairingRequest& out) {
    const sj::Member members[] = {
        sj::member("code", sj::into(out.code)),
        sj::member("device_name", sj::into(out.device_name)),
        sj::member("device_id", sj::into(out.device_id)),
    };
    return r.read_struct("PairingRequest", members);
  });
}

BodyResult<DesktopLoginRequest> read_desktop_login_request(std::string_view body) {
  return read_body<DesktopLoginRequest>(body, [](sj::Reader& r, DesktopLoginRequest& out) {
    const sj::Member members[] = {
        sj::member("token", sj::into(out.token)),
        sj::member("jwt_token", sj::into(out.jwt_token), true),
        sj::member("user_info", [&](sj::Reader& r) { return read_user_info(r, out.user_info); }),
    };
    return r.read_struct("DesktopLoginRequest", members);
  });
}

BodyResult<DisconnectRequest> read_disconnect_request(std::string_view body) {
  return read_body<DisconnectRequest>(body, [](sj::Reader& r, DisconnectRequest& out) {
    const sj::Member members[] = {sj::member("device_id", sj::into(out.device_id))};
    return r.read_struct("DisconnectRequest", members);
  });
}

BodyResult<SyncPrepareRequest> read_sync_prepare_request(std::string_view body) {
  return read_body<SyncPrepareRequest>(body, [](sj::Reader& r, SyncPrepareRequest& out) {
    const sj::Member members[] = {
        sj::member("direction", [&](sj::Reader& r) { return read_direction(r, out.direction); }),
    };
    return r.read_struct("SyncPrepareRequest", members);
  });
}

BodyResult<DeviceRegisterRequest> read_device_register_request(std::string_view body) {
  return read_body<DeviceRegisterRequest>(body, [](sj::Reader& r, DeviceRegisterRequest& out) {
    const sj::Member members[] = {
        sj::member("device_id", sj::into(out.device_id)),
        sj::member("device_name", sj::into(out.device_name)),
        sj::member("device_type", sj::into(out.device_type)),
        sj::member("device_ip", sj::into(out.device_ip), true, true),
    };
    return r.read_struct("DeviceRegisterRequest", members);
  });
}

Status<sj::Error> read_any_json(std::string_view body) {
  sj::Reader reader(body);
  // An empty or blank body is refused even though the value is not used; a client with nothing to
  // say still has to send some JSON value, such as {}.
  if (!reader.parse_whitespace()) return fail(reader.peek_error("EOF while parsing a value"));
  PL_CHECK(reader.ignore_value());
  return reader.end();
}

Reply json_body_refusal(const sj::Error& error) {
  return text_reply(http::status::bad_request, "Json deserialize error: " + error.text());
}

}  // namespace penlark::lan_routes
