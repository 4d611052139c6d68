// The text that crosses the page bridge, the same for the window and the end-to-end server.
//
//   page → native   {"cmd": "<name>", "args": {...}}      a command call
//                   {"open": "<url>"}                      the opener: a link for the system
//   native → page   {"ok": true, "value": <answer>}  or  {"ok": false, "error": "<text>"}
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/expected.h"
#include "dispatch/args.h"
#include "dispatch/command.h"

namespace penlark::assets {

struct CommandCall {
  std::string cmd;
  dispatch::Payload payload;
};

struct OpenUrl {
  std::string url;
};

using BridgeMessage = std::variant<CommandCall, OpenUrl>;

// The message of a page, or the reason it is none.
Expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// The reply text the page decodes, as head + body + tail, so that a long answer (a whole book
// is tens of megabytes) need not be copied to be wrapped; an answer is valid JSON text from the
// dispatcher and becomes the body.
struct ReplyText {
  std::string_view head;
  std::string body;
  std::string_view tail;
};
ReplyText bridge_reply_text(dispatch::CommandResult result);

// The same reply in one string. An answer passed as a temporary is wrapped in its own buffer.
std::string bridge_reply(dispatch::CommandResult result);

// Whether a document at `uri` is one of ours, which alone may navigate the window and use the
// bridge: the embedded origin penlark://localhost (with its about:blank/srcdoc frames and its
// blob: URLs), and `dev_origin` (e.g. "http://localhost:1420") when it is not empty.
bool is_own_document(std::string_view uri, std::string_view dev_origin = {});

// Whether the opener may hand `url` to the system: http, https, mailto and tel only.
bool is_openable_url(std::string_view url);

}  // namespace penlark::assets
