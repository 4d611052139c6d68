/*
 * Builds the replies that handlers and the session return, and looks up request headers by name.
 */
#include "lan_transport/message.h"

namespace penlark::lan_transport {

// A header sent with an empty value gives an empty view, not none. The view points into `headers`,
// so it must not outlive the request or a change to that field.
std::optional<std::string_view> Request::header(std::string_view name) const {
  auto it = headers.find(boost::beast::string_view(name.data(), name.size()));
  if (it == headers.end()) return std::nullopt;
  auto v = it->value();
  return std::string_view(v.data(), v.size());
}

Reply json_reply(http::status status, const ordered_json& body) {
  return Reply{status, "application/json", {}, to_text(body), std::nullopt};
}

Reply json_reply(http::status status, const json& body) {
  return Reply{status, "application/json", {}, to_text(body), std::nullopt};
}

Reply text_reply(http::status status, std::string text) {
  return Reply{status, "text/plain; charset=utf-8", {}, std::move(text), std::nullopt};
}

Reply empty_reply(http::status status) { return Reply{status, "", {}, "", std::nullopt}; }

}  // namespace penlark::lan_transport
