// State shared by the window layer's parts (window, scheme, bridge, navigation, smoke check).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/reply_parts.h"
#include "dispatch/command_turns.h"
#include "dispatch/dispatcher.h"
#include "shell/app_context.h"
#include "shell/gtk_window_layer.h"

namespace penlark::shell {

// Delivers events to the page; emptied when the window goes away.
class PageEvents final : public dispatch::EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override;
  WebKitWebView* view = nullptr;
};

struct GtkWindowLayer::Impl {
  const assets::AssetTable* assets = nullptr;
  AppContext context;
  std::vector<std::function<void()>> close_listeners;
  dispatch::Dispatcher* dispatcher = nullptr;
  std::atomic<bool> drain_scheduled{false};
  // The page's commands in turns (a frame's worth of work between two frames), and the idle
  // source taking them while some wait.
  dispatch::CommandTurns command_turns{std::chrono::milliseconds(6)};
  guint command_turn_source = 0;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<PageEvents> events = std::make_shared<PageEvents>();
  std::string bridge_key;          // known only to the bridge script of the top frame
  assets::ReplyParts reply_parts;  // long replies whose later parts the page will ask for

  std::string notice_beside;  // shown beside the window as it first shows; empty: none

  bool smoke = false;
  bool smoke_failed = false;
  bool bench_failed = false;

  // The close question: the window closes once the page has said it holds nothing unsaved,
  // has not answered in time, or the writer has agreed to drop the unsaved text.
  bool close_allowed = false;
  GCancellable* close_query = nullptr;  // set while the page is being asked
  guint close_query_timer = 0;

  std::string dev_origin() const;
  // Whether the page now in the view may use the bridge.
  bool page_is_ours() const;
};

using Impl = GtkWindowLayer::Impl;

// The penlark:// scheme on the context, serving the embedded files.
void register_app_scheme(WebKitWebContext* context, Impl* impl);
// The user script defining window.__penlark and the reply-capable message handler.
void install_page_bridge(WebKitUserContentManager* manager, Impl* impl);
// Drops the parts of long replies still held for a page when another page comes.
void forget_replies_of_old_pages(WebKitWebView* view, Impl* impl);
// Gives the engine a key press only once the page has met the clicks before it
// (input_order.cpp says why).
void keep_input_in_order(WebKitWebView* view);
// Refuses navigation away from our documents and new windows.
void connect_navigation_policy(WebKitWebView* view, Impl* impl);
// Hands an allowed link to the system's handler; the error text on failure.
Status<std::string> open_with_system(Impl* impl, const std::string& url);
// Our own dialogs for the page's alert, confirm, prompt and leave question.
void connect_script_dialogs(WebKitWebView* view, Impl* impl);
// A modal message dialog over the window, titled "penlark", with "确定" (and "取消").
GtkWidget* new_penlark_dialog(Impl* impl, GtkMessageType type, const char* text, bool with_cancel);
// The window's own icon (32 by 32, RGBA).
GdkPixbuf* make_window_icon();
// The notice of a start that ends before its window (no window of its own behind it): the
// program's icon, kept above other windows, closed by the writer or after a time-out.
void run_start_notice(Impl* impl, const std::string& text);
// The same notice beside the window, once it shows: closed by the writer or after the same
// time-out, with nothing waiting on it.
void show_start_notice_beside(Impl* impl, const std::string& text);
// Asks the page whether it holds unsaved text (a short bounded wait), then asks the writer when
// it does; closes the window when it may.
void ask_page_before_close(Impl* impl);
// PENLARK_SMOKE=1: after the first load, calls commands through the page's bridge, prints the
// answers on standard output and closes the window.
void arm_smoke_check(Impl* impl);
// PENLARK_BENCH=<script file>: after the first load, runs the file's script in the page with the
// window's own input and memory at hand, prints its answer and closes the window. False when the
// file cannot be read.
bool arm_bench_hook(Impl* impl, const char* script_path);

}  // namespace penlark::shell
