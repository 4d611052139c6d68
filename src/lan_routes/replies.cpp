/*
 * Builds reply bodies and passes them with a status to json_reply. The JSON type each function
 * picks fixes the member order on the wire: ordered_json keeps the order of assignment, json sorts
 * by key, so swapping one for the other changes the bytes sent.
 */
#include "lan_routes/replies.h"

namespace penlark::lan_routes {

Reply api_success(std::optional<ordered_json> data) {
  ordered_json body = ordered_json::object();
  body["success"] = true;
  if (data) body["data"] = std::move(*data);
  return json_reply(http::status::ok, body);
}

Reply api_failure(http::status status, std::string error) {
  ordered_json body = ordered_json::object();
  body["success"] = false;
  body["error"] = std::move(error);
  return json_reply(status, body);
}

Reply error_code_reply(http::status status, std::string code, std::string message) {
  json body = json::object();
  body["code"] = std::move(code);
  body["message"] = std::move(message);
  body["success"] = false;
  return json_reply(status, body);
}

json map_object(std::initializer_list<std::pair<const char*, json>> members) {
  json body = json::object();
  // List elements are const, so values are copied; a repeated key keeps the last.
  for (const auto& [key, value] : members) body[key] = value;
  return body;
}

Reply map_failure(http::status status, std::string error) {
  json body = json::object();
  body["error"] = std::move(error);
  body["success"] = false;
  return json_reply(status, body);
}

}  // namespace penlark::lan_routes
