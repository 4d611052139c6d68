// The page's alert, confirm, prompt and leave question as our own dialogs, in place of the web
// view's defaults (titled after the page's address, with English buttons): modal over the
// window, titled "penlark", the page's text, "确定" and "取消", and the same answer to the page.
//
// The dialog is answered asynchronously (the web view keeps the page waiting until it is
// closed), so the main loop keeps running underneath.
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/output_line.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

constexpr const char* kTitle = "penlark";
constexpr const char* kOk = "确定";
constexpr const char* kCancel = "取消";
// A dialog's least width, and its text's width in characters: at least a short sentence's, at
// most a comfortable line's before it wraps.
constexpr int kMinWidth = 320;
constexpr int kTextMinChars = 16;
constexpr int kTextMaxChars = 40;
// The leave question when the page gives no text of its own.
constexpr const char* kLeaveQuestion = "有未保存的修改，确定要离开吗？";

struct PendingDialog {
  WebKitScriptDialog* request;
  GtkWidget* entry = nullptr;  // prompt only
  bool answered = false;
};

const char* kind_name(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return "prompt";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return "leave";
  }
  return "dialog";
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->request, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Cancelled: no text is set, and the page's prompt() gives null.
      if (ok)
        webkit_script_dialog_prompt_set_text(pending->request,
                                             gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  pending->answered = true;
  webkit_script_dialog_close(pending->request);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when the window goes first and takes the dialog with it: the page then gets "cancel".
void on_destroyed(GtkWidget*, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  if (!pending->answered) webkit_script_dialog_close(pending->request);
  webkit_script_dialog_unref(pending->request);
  delete pending;
}

// PENLARK_SMOKE=1: the smoke test reads the dialog as the writer would see it and presses the
// button named next in PENLARK_SMOKE_DIALOG_ANSWERS (comma-separated; "确定" when none is left).
std::string next_smoke_answer() {
  static std::vector<std::string> answers = [] {
    std::vector<std::string> out;
    const char* given = std::getenv("PENLARK_SMOKE_DIALOG_ANSWERS");
    std::string all = given ? given : "";
    std::string item;
    for (char c : all + ",") {
      if (c != ',') {
        item += c;
      } else if (!item.empty()) {
        out.push_back(item);
        item.clear();
      }
    }
    return out;
  }();
  static std::size_t next = 0;
  return next < answers.size() ? answers[next++] : kOk;
}

GtkWidget* button_for(GtkWidget* dialog, gint response) {
  return gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
}

gboolean smoke_answer(gpointer data) {
  auto* dialog = static_cast<GtkWidget*>(data);
  // By now the dialog has its size on the screen.
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
  out_line(fmt::format("[smoke] dialog size={}x{}", width, height));
  const std::string answer = next_smoke_answer();
  for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = button_for(dialog, response);
    if (button != nullptr && answer == gtk_button_get_label(GTK_BUTTON(button))) {
      out_line(fmt::format("[smoke] dialog answered {}", answer));
      gtk_button_clicked(GTK_BUTTON(button));
      break;
    }
  }
  g_object_unref(dialog);
  return G_SOURCE_REMOVE;
}

// The button that Enter presses: the one holding the dialog's default.
std::string default_label(GtkWidget* dialog) {
  for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = button_for(dialog, response);
    if (button != nullptr && gtk_widget_has_default(button))
      return gtk_button_get_label(GTK_BUTTON(button));
  }
  return "";
}

void report_to_smoke(GtkWidget* dialog, WebKitScriptDialogType type, const char* text) {
  std::string buttons;
  for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    if (GtkWidget* button = button_for(dialog, response)) {
      if (!buttons.empty()) buttons += ",";
      buttons += gtk_button_get_label(GTK_BUTTON(button));
    }
  }
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  out_line(fmt::format("[smoke] dialog {} title={} text={} buttons={} default={} modal={}",
                       kind_name(type), title ? title : "", text ? text : "", buttons,
                       default_label(dialog), gtk_window_get_modal(GTK_WINDOW(dialog)) ? 1 : 0));
  g_timeout_add(200, &smoke_answer, g_object_ref(dialog));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  const char* message = webkit_script_dialog_get_message(request);
  std::string text = message ? message : "";
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && text.empty()) text = kLeaveQuestion;

  GtkWidget* dialog = new_penlark_dialog(
      impl, type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      text.c_str(), type != WEBKIT_SCRIPT_DIALOG_ALERT);
  // The page asks only before it drops or replaces something (unsaved text, the library, a
  // record): Enter keeps it, as in the window's own close question.
  const bool question =
      type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  question ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  auto* pending = new PendingDialog{webkit_script_dialog_ref(request)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    const char* given = webkit_script_dialog_prompt_get_default_text(request);
    gtk_entry_set_text(GTK_ENTRY(pending->entry), given ? given : "");
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_container_add(GTK_CONTAINER(area), pending->entry);
    gtk_widget_show(pending->entry);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroyed), pending);
  gtk_widget_show(dialog);
  if (impl->smoke) report_to_smoke(dialog, type, text.c_str());
  return TRUE;  // ours: the web view shows nothing of its own
}

}  // namespace

GtkWidget* new_penlark_dialog(Impl* impl, GtkMessageType type, const char* text, bool with_cancel) {
  GtkWindow* parent = impl->window ? GTK_WINDOW(impl->window) : nullptr;
  const auto flags = GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, type, GTK_BUTTONS_NONE, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
  // Wide enough for the title and a short text on one line; a longer text wraps within the
  // label's own width, so the dialog grows with its text.
  gtk_widget_set_size_request(dialog, kMinWidth, -1);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* item = labels; item != nullptr; item = item->next) {
    if (GTK_IS_LABEL(item->data)) {
      gtk_label_set_width_chars(GTK_LABEL(item->data), kTextMinChars);
      gtk_label_set_max_width_chars(GTK_LABEL(item->data), kTextMaxChars);
    }
  }
  g_list_free(labels);
  if (with_cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), kCancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kOk, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return dialog;
}

void connect_script_dialogs(WebKitWebView* view, Impl* impl) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), impl);
}

}  // namespace penlark::shell
