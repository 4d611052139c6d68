#include "shell/gtk_window_layer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "assets/bridge_protocol.h"
#include "assets/page_script.h"
#include "common/output_line.h"
#include "platform/folders.h"
#include "platform/freed_memory.h"
#include "platform/graphics.h"
#include "shell/shell_impl.h"

namespace penlark::shell {

void PageEvents::emit(const std::string& event, const std::string& payload_json) {
  if (view == nullptr) return;
  const std::string script = assets::page_emit_call(event, payload_json);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string Impl::dev_origin() const {
  std::string origin = context.config.dev_url;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

bool Impl::page_is_ours() const {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr && assets::is_own_document(uri, dev_origin());
}

namespace {

// The web view's own storage (local storage, caches) beside the program's data.
std::filesystem::path web_data_root(const AppConfig& config) {
  auto base = platform::local_data_dir();
  return (base ? *base : platform::temp_dir()) / config.identifier;
}

gboolean drain_main_queue(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->drain_scheduled.store(false);
  if (impl->dispatcher) impl->dispatcher->main_queue().drain();
  return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (!impl->close_allowed) {
    if (impl->smoke && impl->close_query == nullptr) out_line("[smoke] close requested");
    ask_page_before_close(impl);
    return TRUE;  // held until the page has answered
  }
  for (auto& listener : impl->close_listeners) listener();
  return FALSE;  // the close goes ahead
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->events->view = nullptr;
  impl->view = nullptr;
  impl->window = nullptr;
  gtk_main_quit();
}

WebKitWebContext* make_web_context(Impl* impl) {
  const auto root = web_data_root(impl->context.config);
  const auto data_dir = root / "webview" / "data";
  const auto cache_dir = root / "webview" / "cache";
  for (const auto& dir : {data_dir, cache_dir})
    if (auto made = platform::create_private_dirs(dir); !made)
      err_line(fmt::format("[WARN] web view folder {}: {}", dir.string(), made.error()));
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_app_scheme(context, impl);
  // The web process keeps its freed memory as this one does (the extension beside the program).
  std::error_code unreadable;
  const auto extensions =
      std::filesystem::read_symlink("/proc/self/exe", unreadable).parent_path() / "web-extensions";
  if (!unreadable) webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  return context;
}

bool smoke_requested() {
  const char* smoke = std::getenv("PENLARK_SMOKE");
  return smoke != nullptr && std::string(smoke) == "1";
}

}  // namespace

GtkWindowLayer::GtkWindowLayer(const assets::AssetTable& assets) : impl_(std::make_unique<Impl>()) {
  impl_->assets = &assets;
}

GtkWindowLayer::~GtkWindowLayer() = default;

void GtkWindowLayer::on_close_requested(std::function<void()> listener) {
  impl_->close_listeners.push_back(std::move(listener));
}

void GtkWindowLayer::show_notice(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  impl_->smoke = smoke_requested();
  run_start_notice(impl_.get(), text);
}

void GtkWindowLayer::show_notice_beside(const std::string& text) { impl_->notice_beside = text; }

Status<std::string> GtkWindowLayer::run(dispatch::Dispatcher& dispatcher,
                                        std::function<void()> setup) {
  Impl* impl = impl_.get();
  impl->context = PL_TRY(build_app_context_on_large_stack(*impl->assets));
  const WindowConfig& wc = impl->context.config.window;
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  impl->smoke = smoke_requested();

  impl->dispatcher = &dispatcher;
  dispatcher.main_queue().set_wakeup([impl] {
    if (!impl->drain_scheduled.exchange(true)) g_idle_add(&drain_main_queue, impl);
  });

  const platform::EngineVersion engine{webkit_get_major_version(), webkit_get_minor_version(),
                                       webkit_get_micro_version()};
  const auto kept = platform::keep_freed_pages(platform::kKeepFreedPages, engine);
  if (impl->smoke)
    out_line("[smoke] freed pages in the window: " + platform::freed_pages_report(engine, kept));
  WebKitWebContext* web_context = make_web_context(impl);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_page_bridge(content, impl);

  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  impl->events->view = impl->view;
  forget_replies_of_old_pages(impl->view, impl);

  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_enable_developer_extras(settings, wc.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a GPU the compositor's GL is Mesa's software one: painting straight on the
  // processor brings a typed key to the screen sooner (about 15 ms against 20-24 ms a key).
  if (!platform::has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  const char* bench = std::getenv("PENLARK_BENCH");
  const bool benched = bench != nullptr && *bench != '\0';
  if (impl->smoke || benched)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  connect_navigation_policy(impl->view, impl);
  connect_script_dialogs(impl->view, impl);
  keep_input_in_order(impl->view);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(impl->window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(impl->window), static_cast<int>(wc.width),
                              static_cast<int>(wc.height));
  if (GdkPixbuf* icon = make_window_icon()) {
    gtk_window_set_icon(GTK_WINDOW(impl->window), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete_event), impl);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(on_destroy), impl);

  // Before the page can send its first command.
  if (setup) setup();
  if (impl->smoke) arm_smoke_check(impl);
  if (benched && !arm_bench_hook(impl, bench)) return fail("the benchmark script cannot be read");

  const std::string start = impl->context.config.dev_url.empty() ? "penlark://localhost/" + wc.url
                                                                 : impl->context.config.dev_url;
  webkit_web_view_load_uri(impl->view, start.c_str());
  gtk_widget_show_all(impl->window);
  if (!impl->notice_beside.empty()) show_start_notice_beside(impl, impl->notice_beside);
  gtk_main();

  dispatcher.main_queue().set_wakeup(nullptr);
  impl->dispatcher = nullptr;
  if (impl->command_turn_source != 0) g_source_remove(impl->command_turn_source);
  impl->command_turn_source = 0;
  impl->command_turns.clear();
  if (impl->smoke && impl->smoke_failed) return fail("the smoke check failed");
  if (impl->bench_failed) return fail("the benchmark script failed");
  return {};
}

}  // namespace penlark::shell
