// Keeping the window on our own documents, and the opener for links meant for the system.
#include "assets/bridge_protocol.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
      if (uri != nullptr && assets::is_own_document(uri, impl->dev_origin())) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The only window is "main"; links for the system go through the opener.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view, Impl* impl) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), impl);
}

Status<std::string> open_with_system(Impl* impl, const std::string& url) {
  if (!assets::is_openable_url(url)) return fail("not allowed to open " + url);
  GError* error = nullptr;
  GtkWindow* parent = impl->window ? GTK_WINDOW(impl->window) : nullptr;
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string text = error ? error->message : "cannot open " + url;
    if (error) g_error_free(error);
    return fail(std::move(text));
  }
  return {};
}

}  // namespace penlark::shell
