// Before the window closes, the page is asked whether a screen holds unsaved text. The wait is
// short and bounded: a page that does not answer (hung, still loading, not ours) never keeps
// the window open.
#include <fmt/format.h>

#include "common/output_line.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

constexpr guint kPageAnswerMs = 800;
constexpr const char* kQuestion = "有未保存的修改，确定要离开吗？";

constexpr const char* kAsk = R"js(
const bridge = window.__penlark;
return !!(bridge && typeof bridge.hasUnsavedWork === 'function' && bridge.hasUnsavedWork());
)js";

void close_now(Impl* impl) {
  impl->close_allowed = true;
  if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
}

void end_query(Impl* impl) {
  if (impl->close_query_timer != 0) g_source_remove(impl->close_query_timer);
  impl->close_query_timer = 0;
  if (impl->close_query) g_object_unref(impl->close_query);
  impl->close_query = nullptr;
}

void on_writer_answer(GtkDialog* dialog, gint response, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_OK) close_now(impl);
}

// The smoke test answers the question as a writer who wants to leave.
gboolean smoke_agrees(gpointer data) {
  gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

void ask_writer(Impl* impl) {
  GtkWidget* dialog = new_penlark_dialog(impl, GTK_MESSAGE_QUESTION, kQuestion, true);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(on_writer_answer), impl);
  gtk_widget_show(dialog);
  if (impl->smoke) {
    out_line(fmt::format("[smoke] close question: {}", kQuestion));
    g_timeout_add(200, &smoke_agrees, dialog);
  }
}

void on_page_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  const bool unsaved =
      value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  const bool late = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (late) return;  // the wait ran out and the window has closed already
  end_query(impl);
  if (unsaved)
    ask_writer(impl);
  else
    close_now(impl);
}

gboolean on_page_silent(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->close_query_timer = 0;
  if (impl->close_query) g_cancellable_cancel(impl->close_query);
  end_query(impl);
  close_now(impl);
  return G_SOURCE_REMOVE;
}

}  // namespace

void ask_page_before_close(Impl* impl) {
  if (impl->close_query != nullptr) return;  // already asking
  if (impl->view == nullptr || !impl->page_is_ours()) {
    close_now(impl);
    return;
  }
  impl->close_query = g_cancellable_new();
  impl->close_query_timer = g_timeout_add(kPageAnswerMs, &on_page_silent, impl);
  webkit_web_view_call_async_javascript_function(impl->view, kAsk, -1, nullptr, nullptr, nullptr,
                                                 impl->close_query, &on_page_answer, impl);
}

}  // namespace penlark::shell
