// Input the X server itself makes (its XTest extension), for the benchmark hook: the pointer
// moves to a point of the view and clicks there, keys go down and up, all through the server as
// a writer's mouse and keyboard go, so that the window meets them as it meets theirs: in the
// server's order, the pointer's motion before its press included.
#pragma once

#include <webkit2/webkit2.h>

namespace penlark::shell {

// False when the display is not the X server's or has no XTest; nothing is sent then.
bool server_click(WebKitWebView* view, double x, double y);
// `keyval` pressed and released with Shift and/or Control held as `held` says. A symbol no key
// of the server's layout has is given a spare key, as a layout that has it would.
bool server_key(WebKitWebView* view, guint keyval, GdkModifierType held);

}  // namespace penlark::shell
