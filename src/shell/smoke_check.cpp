// The window's self-check for the smoke test (PENLARK_SMOKE=1): once the page has loaded, it
// calls commands through the page's own bridge, prints what came back and closes the window
// as a user would, so the close handler runs and the program ends normally.
#include <cstdio>

#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

constexpr const char* kProbe = R"js(
const bridge = window.__penlark;
const out = { origin: location.origin, title: document.title };
out.greet = await bridge.invoke('greet', { name: 'smoke' });
try { out.localIp = await bridge.invoke('get_local_ip'); } catch (e) { out.localIpError = e; }
try { await bridge.invoke('no_such_command', {}); } catch (e) { out.unknown = e; }
for (let i = 0; i < 200 && !document.querySelector('#app > *'); i++) {
  await new Promise((resolve) => setTimeout(resolve, 50));
}
out.mounted = !!document.querySelector('#app > *');
return JSON.stringify(out);
)js";

constexpr guint kTimeoutSeconds = 60;

void finish(Impl* impl, bool ok) {
  if (!ok) impl->smoke_failed = true;
  std::fflush(stdout);
  if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
}

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    std::printf("[smoke] page check failed: %s\n", error ? error->message : "no value");
    if (error) g_error_free(error);
    finish(impl, false);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::printf("[smoke] page %s\n", text ? text : "");
  g_free(text);
  g_object_unref(value);

  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(impl->window), &width, &height);
  std::printf("[smoke] window title=%s size=%dx%d\n",
              gtk_window_get_title(GTK_WINDOW(impl->window)), width, height);
  finish(impl, true);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), data);
  std::printf("[smoke] loaded %s\n", webkit_web_view_get_uri(view));
  webkit_web_view_call_async_javascript_function(view, kProbe, -1, nullptr, nullptr, nullptr,
                                                 nullptr, &on_probe_done, data);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  std::printf("[smoke] load of %s failed: %s\n", uri, error ? error->message : "");
  finish(static_cast<Impl*>(data), false);
  return FALSE;
}

gboolean on_timeout(gpointer data) {
  std::printf("[smoke] timed out after %u s\n", kTimeoutSeconds);
  finish(static_cast<Impl*>(data), false);
  return G_SOURCE_REMOVE;
}

}  // namespace

void arm_smoke_check(Impl* impl) {
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), impl);
  g_signal_connect(impl->view, "load-failed", G_CALLBACK(on_load_failed), impl);
  g_timeout_add_seconds(kTimeoutSeconds, &on_timeout, impl);
}

}  // namespace penlark::shell
