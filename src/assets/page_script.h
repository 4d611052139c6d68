// The page side of the bridge, injected before the interface's own scripts: it defines
// window.__penlark (invoke, listen, emit; setUnsavedCheck and hasUnsavedWork for the close
// question) and the link interception of the opener.
//
// `transport` is a JavaScript expression of an object with
//   post(text) → Promise of the reply text (the JSON texts of bridge_protocol.h)
// The window passes WebKit's script-message handler; the end-to-end rig a WebSocket.
#pragma once

#include <string>
#include <string_view>

namespace penlark::assets {

std::string page_bridge_script(std::string_view transport);

// The script call that delivers an event to the page: window.__penlark.emit(name, json).
std::string page_emit_call(std::string_view event, std::string_view payload_json);

}  // namespace penlark::assets
