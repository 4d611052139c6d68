/*
 * Makes clicks and key presses through the X server's XTest extension, so they reach the window by
 * the same route as a real device's. Both entry points first get the X display from the view and
 * return false, sending nothing, if there is none or it lacks XTest. A true result means the
 * events were sent, not that the page has handled them.
 */
#include "shell/bench_server_input.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace penlark::shell {
namespace {

Display* server_of(WebKitWebView* view) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
  if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* server = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(server, &event_base, &error_base, &major, &minor) ? server : nullptr;
}

// A key with no symbol, highest first, given `symbol`. The mapping stays for the run: undone at
// once, the window could read the key after the undoing and find no symbol on it.
KeyCode spare_key_for(Display* server, KeySym symbol) {
  // Returns 0, which is no valid key code, when the map can't be read or no key is free.
  int lowest = 0, highest = 0, per_key = 0;
  XDisplayKeycodes(server, &lowest, &highest);
  KeySym* map =
      XGetKeyboardMapping(server, static_cast<KeyCode>(lowest), highest - lowest + 1, &per_key);
  if (map == nullptr) return 0;
  KeyCode spare = 0;
  for (int code = highest; code >= lowest && spare == 0; --code) {
    bool empty = true;
    // The map holds per_key symbols for each key in a row: with lowest 8 and per_key 7, key 10 has
    // entries 14 to 20. A key is spare only if its whole row is empty.
    for (int i = 0; i < per_key; ++i)
      empty = empty && map[(code - lowest) * per_key + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (spare == 0) return 0;
  // Given for both the plain and the shifted level, so holding Shift still yields the same symbol.
  KeySym symbols[] = {symbol, symbol};
  XChangeKeyboardMapping(server, spare, 2, symbols, 1);
  // Waits until the server has processed the new mapping, before the caller presses the key.
  XSync(server, False);
  return spare;
}

}  // namespace

bool server_click(WebKitWebView* view, double x, double y) {
  Display* server = server_of(view);
  if (server == nullptr) return false;
  gint left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &left, &top);
  // GDK's origin and the view point are in logical units, the server's in device pixels: left 100,
  // x 20.5 and scale 2 give 241.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
  XTestFakeMotionEvent(server, -1, static_cast<int>((left + x) * scale),
                       static_cast<int>((top + y) * scale), CurrentTime);
  XTestFakeButtonEvent(server, 1, True, CurrentTime);
  XTestFakeButtonEvent(server, 1, False, CurrentTime);
  XFlush(server);
  return true;
}

bool server_key(WebKitWebView* view, guint keyval, GdkModifierType held) {
  Display* server = server_of(view);
  if (server == nullptr) return false;
  const KeySym symbol = keyval;  // GDK's key values are the server's symbols
  // Finds the key whichever level the symbol is on, so a capital letter needs GDK_SHIFT_MASK in
  // `held` too.
  KeyCode key = XKeysymToKeycode(server, symbol);
  if (key == 0) key = spare_key_for(server, symbol);
  if (key == 0) return false;
  const KeyCode shift = XKeysymToKeycode(server, XK_Shift_L);
  const KeyCode control = XKeysymToKeycode(server, XK_Control_L);
  // Modifiers go down before the key and come up after it in reverse order, leaving none pressed
  // for the next input.
  if (held & GDK_SHIFT_MASK) XTestFakeKeyEvent(server, shift, True, CurrentTime);
  if (held & GDK_CONTROL_MASK) XTestFakeKeyEvent(server, control, True, CurrentTime);
  XTestFakeKeyEvent(server, key, True, CurrentTime);
  XTestFakeKeyEvent(server, key, False, CurrentTime);
  if (held & GDK_CONTROL_MASK) XTestFakeKeyEvent(server, control, False, CurrentTime);
  if (held & GDK_SHIFT_MASK) XTestFakeKeyEvent(server, shift, False, CurrentTime);
  XFlush(server);
  return true;
}

}  // namespace penlark::shell
