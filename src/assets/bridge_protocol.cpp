#include "assets/bridge_protocol.h"

#include <fmt/format.h>

#include <array>

#include "common/bridge_envelope.h"
#include "common/json_depth.h"

namespace penlark::assets {

Expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  // The message itself is one level around the arguments.
  if (!json_nesting_within(text, kMaxJsonNesting + 1))
    return fail(
        fmt::format("invalid bridge message: nested deeper than {} levels", kMaxJsonNesting));
  json message;
  try {
    message = json::parse(text);
  } catch (const json::exception& e) {
    return fail(std::string("invalid bridge message: ") + e.what());
  }
  if (!message.is_object()) return fail("invalid bridge message: not an object");

  if (auto open = message.find("open"); open != message.end()) {
    if (!open->is_string()) return fail("invalid bridge message: open needs a URL");
    return BridgeMessage{OpenUrl{open->get<std::string>()}};
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string())
    return fail("invalid bridge message: cmd needs a command name");
  CommandCall call{.cmd = cmd->get<std::string>(), .payload = {}};
  if (auto args = message.find("args"); args != message.end() && !args->is_null())
    call.payload.value = std::move(*args);
  return BridgeMessage{std::move(call)};
}

ReplyText bridge_reply_text(dispatch::CommandResult result) {
  if (result) {
    std::string text = std::move(*result);
    if (text.empty()) text = "null";
    return {bridge_envelope::kOkHead, std::move(text), bridge_envelope::kTail};
  }
  return {bridge_envelope::kErrorHead, to_text(json(result.error())), bridge_envelope::kTail};
}

std::string bridge_reply(dispatch::CommandResult result) {
  ReplyText reply = bridge_reply_text(std::move(result));
  std::string text = std::move(reply.body);
  text.insert(0, reply.head);
  text.append(reply.tail);
  return text;
}

namespace {

// `uri` is `origin` itself or lies under it ("<origin>/...").
bool within(std::string_view uri, std::string_view origin) {
  if (origin.empty() || uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

}  // namespace

bool is_own_document(std::string_view uri, std::string_view dev_origin) {
  constexpr std::string_view kOrigin = "penlark://localhost";
  if (within(uri, kOrigin)) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  if (uri.substr(0, 5) == "blob:") {
    const auto inner = uri.substr(5);
    return within(inner, kOrigin) || within(inner, dev_origin);
  }
  return within(uri, dev_origin);
}

bool is_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http:", "https:", "mailto:", "tel:"};
  for (auto scheme : kSchemes) {
    if (url.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == scheme[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace penlark::assets
