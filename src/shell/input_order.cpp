// A writer's click comes before the keys typed after it. WebKitGTK hands the web process one
// mouse event at a time, the next only once the page has answered the last (a pointer move only
// after the page's next frame), while keys go through a queue of their own: on a busy page a
// press can wait in this process as the keys typed after it go ahead, and the first words of
// the text clicked into land in the field left. So a key press goes on to the engine only once
// the page has met every press before it; what waits meanwhile (releases, pointer moves and
// presses behind it) follows in its order. The page tells of each press it meets through a
// script of the window's own, in a world of its own and in every frame. Should it never tell
// (a frame that runs no script, a web process gone), what waits goes on after a bound.
#include <deque>

#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

constexpr const char* kWorld = "penlark-input";
// Far above what a press takes to reach a page kept busy on a loaded machine (over a second in
// the window test of this order); reached only when the page cannot tell.
constexpr guint kBoundMs = 5000;

// A press of the first button brings a pointerdown, then its mousedown unless the page
// cancelled the pointerdown; a press of a further button held with it brings a mousedown only:
// each press is told once.
constexpr const char* kTellingScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.penlarkMet
  let told = false
  addEventListener('pointerdown', () => { handler.postMessage('press'); told = true }, true)
  addEventListener('mousedown', () => {
    if (!told) handler.postMessage('press')
    told = false
  }, true)
})())JS";

struct InputOrder {
  WebKitWebView* view = nullptr;
  int presses_on_their_way = 0;   // button presses given to the engine the page has not met
  std::deque<GdkEvent*> waiting;  // owned, in the order they came
  bool handing_on = false;
  guint bound = 0;
};

// The buttons whose presses the engine hands the page (GDK's added double and triple press
// events are not presses of their own).
bool is_button_press(const GdkEvent* event) {
  return event->type == GDK_BUTTON_PRESS && event->button.button >= 1 && event->button.button <= 3;
}

bool must_wait(const InputOrder& order, const GdkEvent* event) {
  return event->type == GDK_KEY_PRESS && order.presses_on_their_way > 0;
}

void count_given(InputOrder& order, const GdkEvent* event) {
  if (is_button_press(event)) order.presses_on_their_way += 1;
}

void give(InputOrder& order, GdkEvent* event) {
  count_given(order, event);
  order.handing_on = true;
  gtk_widget_event(GTK_WIDGET(order.view), event);
  order.handing_on = false;
  gdk_event_free(event);
}

gboolean on_bound(gpointer data);

void rearm_bound(InputOrder& order) {
  if (order.bound) g_source_remove(order.bound);
  order.bound = order.waiting.empty() ? 0 : g_timeout_add(kBoundMs, &on_bound, &order);
}

void hand_on(InputOrder& order) {
  while (!order.waiting.empty() && !must_wait(order, order.waiting.front())) {
    GdkEvent* event = order.waiting.front();
    order.waiting.pop_front();
    give(order, event);
  }
  rearm_bound(order);
}

// The presses the page has not told of are taken as met; what waits goes on in the same
// order, the page telling of it as before.
gboolean on_bound(gpointer data) {
  auto& order = *static_cast<InputOrder*>(data);
  order.bound = 0;
  order.presses_on_their_way = 0;
  hand_on(order);
  return G_SOURCE_REMOVE;
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& order = *static_cast<InputOrder*>(data);
  if (order.handing_on) return FALSE;  // given on by hand_on: the engine's now
  if (order.waiting.empty() && !must_wait(order, event)) {
    count_given(order, event);
    return FALSE;
  }
  order.waiting.push_back(gdk_event_copy(event));
  if (!order.bound) rearm_bound(order);
  return TRUE;
}

void on_met(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto& order = *static_cast<InputOrder*>(data);
  if (order.presses_on_their_way > 0) order.presses_on_their_way -= 1;
  hand_on(order);
}

}  // namespace

void keep_input_in_order(WebKitWebView* view) {
  // Lives as long as the process: one window, until it closes.
  auto* order = new InputOrder;
  order->view = view;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kTellingScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-received::penlarkMet", G_CALLBACK(on_met), order);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "penlarkMet",
                                                                       kWorld);
  for (const char* signal : {"key-press-event", "key-release-event", "button-press-event",
                             "button-release-event", "motion-notify-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), order);
}

}  // namespace penlark::shell
