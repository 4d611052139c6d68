// The notice of a start that ends before any window of its own (another program holds the
// store): a dialog with no window of this process behind it. It carries the program's icon, so
// the task bar and the window switcher show whose it is, stays above other windows (the running
// program's window included), so a click there does not bury it, and closes by itself after a
// while, so a start that nobody sees still ends (its text is on standard error already).
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/output_line.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

// How long the notice waits for the writer.
constexpr guint kNoticeSeconds = 60;
// The smoke test's notice left for its time-out (PENLARK_SMOKE_NOTICE=unanswered) waits this.
constexpr guint kSmokeNoticeMilliseconds = 1500;
constexpr gint kTimedOut = 1;  // the dialog's response when its time ran out

struct Notice {
  GtkWidget* dialog;
  guint timer = 0;
  guint smoke_timer = 0;
  bool answered_by_smoke = true;
};

gboolean on_time_out(gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  notice->timer = 0;
  gtk_dialog_response(GTK_DIALOG(notice->dialog), kTimedOut);
  return G_SOURCE_REMOVE;
}

// A property of the dialog's window on the display, as a window manager reads it.
struct Property {
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  ~Property() { g_free(data); }
};

bool read_property(GdkWindow* window, const char* name, Property& out) {
  return window != nullptr &&
         gdk_property_get(window, gdk_atom_intern(name, FALSE), GDK_NONE, 0, 1 << 20, FALSE,
                          &out.type, &out.format, &out.length, &out.data);
}

// "_NET_WM_STATE_ABOVE" among the window's states (GDK hands atoms over as GdkAtom).
bool kept_above(GdkWindow* window) {
  Property state;
  if (!read_property(window, "_NET_WM_STATE", state)) return false;
  const GdkAtom above = gdk_atom_intern("_NET_WM_STATE_ABOVE", FALSE);
  const auto* atoms = reinterpret_cast<const GdkAtom*>(state.data);
  for (gint i = 0; i < state.length / static_cast<gint>(sizeof(GdkAtom)); ++i)
    if (atoms[i] == above) return true;
  return false;
}

// The first picture of "_NET_WM_ICON" as width x height (32-bit items come as longs).
std::string icon_size(GdkWindow* window) {
  Property icon;
  if (!read_property(window, "_NET_WM_ICON", icon) || icon.format != 32 ||
      icon.length < static_cast<gint>(2 * sizeof(long)))
    return "none";
  const auto* items = reinterpret_cast<const long*>(icon.data);
  return fmt::format("{}x{}", items[0], items[1]);
}

// The smoke test reads the notice as a window manager would, then closes it as the writer
// would, or leaves it for its time-out.
gboolean smoke_reads_notice(gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  notice->smoke_timer = 0;
  GdkWindow* window = gtk_widget_get_window(notice->dialog);
  const char* title = gtk_window_get_title(GTK_WINDOW(notice->dialog));
  out_line(fmt::format("[smoke] notice window title={} icon={} above={}", title ? title : "",
                       icon_size(window), kept_above(window) ? 1 : 0));
  if (notice->answered_by_smoke) gtk_dialog_response(GTK_DIALOG(notice->dialog), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

// The notice beside the window and its time-out, until the dialog is gone.
struct NoticeBeside {
  GtkWidget* dialog;
  guint timer = 0;
};

gboolean on_beside_time_out(gpointer data) {
  auto* notice = static_cast<NoticeBeside*>(data);
  notice->timer = 0;
  gtk_widget_destroy(notice->dialog);
  return G_SOURCE_REMOVE;
}

void on_beside_answered(GtkDialog* dialog, gint, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// However it goes (answered, timed out, or with the window): the time-out goes with it.
void on_beside_gone(GtkWidget*, gpointer data) {
  auto* notice = static_cast<NoticeBeside*>(data);
  if (notice->timer != 0) g_source_remove(notice->timer);
  delete notice;
}

}  // namespace

void show_start_notice_beside(Impl* impl, const std::string& text) {
  GtkWidget* dialog = new_penlark_dialog(impl, GTK_MESSAGE_INFO, text.c_str(), false);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  auto* notice = new NoticeBeside{dialog};
  g_signal_connect(dialog, "response", G_CALLBACK(on_beside_answered), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_beside_gone), notice);
  notice->timer = g_timeout_add_seconds(kNoticeSeconds, &on_beside_time_out, notice);
  if (impl->smoke) out_line(fmt::format("[smoke] notice beside the window: {}", text));
  gtk_widget_show_all(dialog);
}

void run_start_notice(Impl* impl, const std::string& text) {
  GtkWidget* dialog = new_penlark_dialog(impl, GTK_MESSAGE_INFO, text.c_str(), false);
  GtkWindow* window = GTK_WINDOW(dialog);
  if (GdkPixbuf* icon = make_window_icon()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  Notice notice{dialog};
  guint wait_ms = kNoticeSeconds * 1000;
  if (impl->smoke) {
    const char* mode = std::getenv("PENLARK_SMOKE_NOTICE");
    notice.answered_by_smoke = mode == nullptr || std::strcmp(mode, "unanswered") != 0;
    if (!notice.answered_by_smoke) wait_ms = kSmokeNoticeMilliseconds;
    out_line(fmt::format("[smoke] notice: {}", text));
    notice.smoke_timer = g_timeout_add(200, &smoke_reads_notice, &notice);
  }
  notice.timer = g_timeout_add(wait_ms, &on_time_out, &notice);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  for (guint timer : {notice.timer, notice.smoke_timer})
    if (timer != 0) g_source_remove(timer);
  if (response == kTimedOut && impl->smoke)
    out_line(fmt::format("[smoke] notice closed after {} ms unanswered", wait_ms));
  gtk_widget_destroy(dialog);
}

}  // namespace penlark::shell
