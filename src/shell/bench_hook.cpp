// The window's benchmark hook (PENLARK_BENCH=<script file>): once the page has loaded, the
// file's text runs in the page as the body of an async function, its answer is printed on
// standard output as "[bench] <answer>" and the window closes. While it runs, the page may post
// to the handler "penlarkBench" what only the window can do:
//   {"do":"memory"}                  → {"rss":KiB,"hwm":KiB} of this (the main) process
//   {"do":"reset_peak"}              → the peak set back to the present size
//   {"do":"cpu"}                     → {"main":ms,"children":{"<name>":ms}}: processor time of
//                                      this process and of its children (the web processes)
//   {"do":"click","x":X,"y":Y}       → a real primary click at view point (X, Y)
//   {"do":"press"|"move"|"release","x":X,"y":Y} → the primary button pressed, the pointer moved
//                                      (with the button held) or the button released there:
//                                      a drag, one step per request
//   {"do":"wheel","x":X,"y":Y,"dy":D} → a real wheel step there (D < 0 up, D > 0 down)
//   {"do":"snapshot","name":N}       → the visible view as PNG N.png (N of a-z, 0-9 and "-")
//                                      in the folder $PENLARK_BENCH_SHOTS, once written
//   {"do":"key","key":"a"|"Return"|"江"…} → a real key press and release (a GDK key name, or
//     one character, as a keyboard layout that has it sends it), with "shift":true and/or
//     "control":true held
//     With "server":true a click or key is made by the X server (bench_server_input.h), the
//     pointer moving there first; without, it is put straight in the window's own event queue.
//   {"do":"play","steps":[S…]}       → true at once; then this process makes each step S, a
//     click or key request as above or {"do":"wait","ms":N}, on its own clock, as a writer's
//     hands go on whether or not the page keeps up
//   {"do":"compose","text":T}        → a composition begun, T its preedit text, through an
//                                      input method of the hook's own (bench_input_method.h)
//   {"do":"commit","text":T}         → the composition ended with T committed
// Unset, none of this exists and the window is the release one.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "common/json.h"
#include "common/output_line.h"
#include "platform/process_memory.h"
#include "shell/bench_input_method.h"
#include "shell/bench_server_input.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

constexpr guint kTimeoutSeconds = 900;

struct BenchState {
  Impl* impl = nullptr;
  std::string script;
};

// The user and system time of process `pid` in ms, and its parent and name, from its stat.
struct ProcessTime {
  long parent = 0;
  std::string name;
  double ms = 0;
};
std::optional<ProcessTime> process_time(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  ProcessTime out;
  out.name = stat.substr(open + 1, close - open - 1);
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 4) out.parent = std::stol(field);
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  out.ms = (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return out;
}

json processor_times() {
  json children = json::object();
  const long self = ::getpid();
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string pid = entry->d_name;
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (auto t = process_time(pid); t && t->parent == self)
        children[t->name] = children.value(t->name, 0.0) + t->ms;
    }
    ::closedir(dir);
  }
  const auto main = process_time(std::to_string(self));
  return json{{"main", main ? main->ms : 0.0}, {"children", children}};
}

GdkDevice* device_of(GtkWidget* widget, bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// Put in GDK's queue, so the window meets it as it meets the writer's own input.
void put_key(Impl* impl, guint keyval, GdkModifierType held) {
  GdkWindow* target = gtk_widget_get_window(impl->window);
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(impl->window));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  const bool mapped = gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = held;
    if (mapped) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(event, device_of(impl->window, true));
    gdk_event_put(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// One button or motion event of a drag, with the primary button held while it moves.
void put_pointer(Impl* impl, GdkEventType type, double x, double y) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(impl->view));
  GdkEvent* event = gdk_event_new(type);
  if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = GDK_WINDOW(g_object_ref(target));
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = GDK_BUTTON1_MASK;
  } else {
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  }
  gdk_event_set_device(event, device_of(impl->window, false));
  gdk_event_put(event);
  gdk_event_free(event);
}

void put_click(Impl* impl, double x, double y) {
  put_pointer(impl, GDK_BUTTON_PRESS, x, y);
  put_pointer(impl, GDK_BUTTON_RELEASE, x, y);
}

void put_wheel(Impl* impl, double x, double y, double dy) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(impl->view));
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(target));
  event->scroll.time = GDK_CURRENT_TIME;
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.direction = dy < 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
  gdk_event_set_device(event, device_of(impl->window, false));
  gdk_event_put(event);
  gdk_event_free(event);
}

// A GDK key name, else the key of the one character named (GDK names no Chinese character).
guint keyval_of(const std::string& name) {
  const guint named = gdk_keyval_from_name(name.c_str());
  if (named != GDK_KEY_VoidSymbol && named != 0) return named;
  if (name.empty() || !g_utf8_validate(name.c_str(), -1, nullptr)) return 0;
  if (*g_utf8_next_char(name.c_str()) != '\0') return 0;
  return gdk_unicode_to_keyval(g_utf8_get_char(name.c_str()));
}

// One click, key or pause of the page's requests, read and checked before any is made.
struct Input {
  enum class Kind { Click, Key, Wait } kind = Kind::Wait;
  double x = 0, y = 0;
  guint keyval = 0;
  GdkModifierType held = static_cast<GdkModifierType>(0);
  bool server = false;
  guint wait_ms = 0;
};

bool flag(const json& request, const char* name) {
  return request.contains(name) && request[name].is_boolean() && request[name].get<bool>();
}

std::optional<Input> input_of(const json& request) {
  if (!request.is_object()) return std::nullopt;
  const std::string what = request.value("do", "");
  const auto has = [&](const char* name) { return request.contains(name); };
  Input in;
  in.server = flag(request, "server");
  if (what == "click" && has("x") && request["x"].is_number() && has("y") &&
      request["y"].is_number()) {
    in.kind = Input::Kind::Click;
    in.x = request["x"].get<double>();
    in.y = request["y"].get<double>();
    return in;
  }
  if (what == "key" && has("key") && request["key"].is_string()) {
    in.kind = Input::Kind::Key;
    in.keyval = keyval_of(request["key"].get<std::string>());
    if (in.keyval == GDK_KEY_VoidSymbol || in.keyval == 0) return std::nullopt;
    in.held = static_cast<GdkModifierType>((flag(request, "shift") ? GDK_SHIFT_MASK : 0) |
                                           (flag(request, "control") ? GDK_CONTROL_MASK : 0));
    return in;
  }
  if (what == "wait" && has("ms") && request["ms"].is_number_unsigned()) {
    in.wait_ms = request["ms"].get<guint>();
    return in;
  }
  return std::nullopt;
}

bool make_input(Impl* impl, const Input& in) {
  gtk_widget_grab_focus(GTK_WIDGET(impl->view));
  if (in.kind == Input::Kind::Click) {
    if (in.server) return server_click(impl->view, in.x, in.y);
    put_click(impl, in.x, in.y);
  } else if (in.kind == Input::Kind::Key) {
    if (in.server) return server_key(impl->view, in.keyval, in.held);
    put_key(impl, in.keyval, in.held);
  }
  return true;
}

// Steps this process makes on its own clock, whatever the page is doing meanwhile.
struct Play {
  Impl* impl = nullptr;
  std::vector<Input> steps;
  size_t next = 0;
};

gboolean play_on(gpointer data) {
  auto* play = static_cast<Play*>(data);
  while (play->next < play->steps.size() && play->impl->view) {
    const Input& in = play->steps[play->next++];
    if (in.kind == Input::Kind::Wait) {
      g_timeout_add(in.wait_ms, &play_on, play);
      return G_SOURCE_REMOVE;
    }
    make_input(play->impl, in);
  }
  delete play;
  return G_SOURCE_REMOVE;
}

std::string start_play(Impl* impl, const json& request) {
  if (!request.contains("steps") || !request["steps"].is_array()) return "false";
  auto play = std::make_unique<Play>();
  play->impl = impl;
  for (const auto& step : request["steps"]) {
    auto in = input_of(step);
    if (!in) return "false";
    play->steps.push_back(*in);
  }
  g_idle_add(&play_on, play.release());
  return "true";
}

// The answer to one request of the page, as JSON text.
std::string answer(Impl* impl, const std::string& text) {
  const json request = json::parse(text, nullptr, false);
  const std::string what = request.is_object() ? request.value("do", "") : "";
  if (what == "memory")
    return to_text(
        json{{"rss", platform::status_kib("VmRSS:")}, {"hwm", platform::status_kib("VmHWM:")}});
  if (what == "cpu") return to_text(processor_times());
  if (what == "reset_peak") {
    platform::reset_peak_rss();
    return "true";
  }
  if (what == "click" || what == "key") {
    const auto in = input_of(request);
    return in && make_input(impl, *in) ? "true" : "false";
  }
  if (what == "play") return start_play(impl, request);
  const bool at = request.contains("x") && request["x"].is_number() && request.contains("y") &&
                  request["y"].is_number();
  if (at && (what == "press" || what == "move" || what == "release")) {
    gtk_widget_grab_focus(GTK_WIDGET(impl->view));
    const GdkEventType type = what == "press"  ? GDK_BUTTON_PRESS
                              : what == "move" ? GDK_MOTION_NOTIFY
                                               : GDK_BUTTON_RELEASE;
    put_pointer(impl, type, request["x"].get<double>(), request["y"].get<double>());
    return "true";
  }
  if (at && what == "wheel" && request.contains("dy") && request["dy"].is_number()) {
    gtk_widget_grab_focus(GTK_WIDGET(impl->view));
    put_wheel(impl, request["x"].get<double>(), request["y"].get<double>(),
              request["dy"].get<double>());
    return "true";
  }
  if ((what == "compose" || what == "commit") && request.contains("text") &&
      request["text"].is_string()) {
    gtk_widget_grab_focus(GTK_WIDGET(impl->view));
    const auto text = request["text"].get<std::string>();
    what == "compose" ? bench_compose(impl->view, text) : bench_commit(impl->view, text);
    return "true";
  }
  return "false";
}

// A photograph's file, or nothing when none may be written: no folder given, or a name that
// could reach outside it.
std::optional<std::string> snapshot_path(const json& request) {
  const char* folder = std::getenv("PENLARK_BENCH_SHOTS");
  if (!folder || !*folder || !request.contains("name") || !request["name"].is_string())
    return std::nullopt;
  const auto name = request["name"].get<std::string>();
  if (name.empty() || name.size() > 40 ||
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
    return std::nullopt;
  return std::string(folder) + "/" + name + ".png";
}

struct SnapshotRequest {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string path;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<SnapshotRequest*>(data);
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  const bool written =
      surface && cairo_surface_write_to_png(surface, request->path.c_str()) == CAIRO_STATUS_SUCCESS;
  if (surface) cairo_surface_destroy(surface);
  if (written) {
    JSCValue* out = jsc_value_new_string(request->context, "true");
    webkit_script_message_reply_return_value(request->reply, out);
    g_object_unref(out);
  } else {
    webkit_script_message_reply_return_error_message(request->reply, "no photograph");
  }
  webkit_script_message_reply_unref(request->reply);
  g_object_unref(request->context);
  delete request;
}

gboolean on_bench_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<BenchState*>(data);
  if (!state->impl->page_is_ours() || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(value);
  const std::string request = raw ? raw : "";
  g_free(raw);
  const json parsed = json::parse(request, nullptr, false);
  if (parsed.is_object() && parsed.value("do", "") == "snapshot") {
    const auto path = snapshot_path(parsed);
    if (!path) {
      webkit_script_message_reply_return_error_message(reply, "refused");
      return TRUE;
    }
    webkit_web_view_get_snapshot(
        state->impl->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        &on_snapshot,
        new SnapshotRequest{webkit_script_message_reply_ref(reply),
                            JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), *path});
    return TRUE;
  }
  const std::string text = answer(state->impl, request);
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  return TRUE;
}

void finish(Impl* impl, bool ok) {
  if (!impl->window) return;
  if (ok) return gtk_window_close(GTK_WINDOW(impl->window));
  // A run that broke off may leave typed text in the page: no question about keeping it.
  impl->bench_failed = true;
  gtk_widget_destroy(impl->window);
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<BenchState*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    out_line(fmt::format("[bench] failed: {}", error ? error->message : "no value"));
    if (error) g_error_free(error);
    finish(state->impl, false);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  out_line(fmt::format("[bench] {}", text ? text : ""));
  g_free(text);
  g_object_unref(value);
  finish(state->impl, true);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), data);
  auto* state = static_cast<BenchState*>(data);
  webkit_web_view_call_async_javascript_function(view, state->script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, &on_script_done, data);
}

gboolean on_timeout(gpointer data) {
  out_line(fmt::format("[bench] timed out after {} s", kTimeoutSeconds));
  finish(static_cast<BenchState*>(data)->impl, false);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool arm_bench_hook(Impl* impl, const char* script_path) {
  std::ifstream in(script_path, std::ios::binary);
  if (!in) {
    err_line(fmt::format("[bench] cannot read {}", script_path));
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Lives as long as the process: the hook runs once, until the window closes.
  auto* state = new BenchState{impl, text.str()};
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(impl->view);
  g_signal_connect(manager, "script-message-with-reply-received::penlarkBench",
                   G_CALLBACK(on_bench_message), state);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "penlarkBench",
                                                                         nullptr);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_timeout_add_seconds(kTimeoutSeconds, &on_timeout, state);
  return true;
}

}  // namespace penlark::shell
