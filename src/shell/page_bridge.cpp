// window.__penlark over WebKit's script-message handler "penlark": the top frame posts the
// message text behind this run's key and the promise of postMessage resolves with the reply;
// a long reply comes in parts (assets/reply_parts.h) that the transport joins.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "assets/bridge_protocol.h"
#include "assets/page_script.h"
#include "assets/reply_parts.h"
#include "common/json.h"
#include "common/uuid.h"
#include "platform/process_memory.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

constexpr const char* kHandler = "penlark";

// Every frame of the view can reach the message handler, but only the top frame gets the bridge
// script, and with it this run's key: a message without the key (from a sandboxed, srcdoc or
// other child frame) is refused. A reply in parts is asked for part by part and joined.
constexpr std::string_view kTransport = R"js((function (key) {
  var handler = window.webkit.messageHandlers.penlark;
  return { post: function (text) {
    return handler.postMessage(key + text).then(function (first) {
      if (typeof first !== 'string' || first.charAt(0) !== '+') return first;
      var colon = first.indexOf(':');
      var ask = key + first.slice(0, colon);
      var parts = [first.slice(colon + 1)];
      var next = function () {
        return handler.postMessage(ask).then(function (part) {
          var mark = typeof part === 'string' ? part.charAt(0) : '';
          if (mark !== '+' && mark !== '=') return part;
          parts.push(part.slice(1));
          return mark === '+' ? next() : parts.join('');
        });
      };
      return next();
    });
  } };
}))js";

std::string transport_with_key(const std::string& key) {
  return std::string(kTransport) + "(" + to_text(json(key)) + ")";
}

// The message text less the key; none when it does not start with the key.
std::optional<std::string> strip_key(const std::string& text, const std::string& key) {
  if (key.empty() || text.compare(0, key.size(), key) != 0) return std::nullopt;
  return text.substr(key.size());
}

// One pending answer. Created and used on the main thread; the dispatcher answers there.
class PendingReply {
 public:
  PendingReply(Impl* impl, WebKitScriptMessageReply* reply, JSCContext* context)
      : impl_(impl),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // A reply of the bridge protocol: whole, or its first part when it is long.
  void send(dispatch::CommandResult result) {
    assets::ReplyText reply = assets::bridge_reply_text(std::move(result));
    send_text(assets::first_part(impl_->reply_parts, std::move(reply.body), reply.head, reply.tail),
              false);
  }

  // Text as it is (a later part of a long reply). `last_part`: a long reply's memory goes back
  // to the system once it is all out, rather than staying with the allocator.
  void send_text(std::string text, bool last_part) {
    if (sent_) return;
    sent_ = true;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    // The script string holds the text now; ours goes before WebKit makes its own copies.
    std::string().swap(text);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    if (last_part) platform::give_back_freed_memory();
  }

 private:
  Impl* impl_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

gboolean take_command_turn(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->command_turns.take_turn()) return G_SOURCE_CONTINUE;
  impl->command_turn_source = 0;
  return G_SOURCE_REMOVE;
}

// Below the window's drawing and the web view's messages: the commands that came in a burst
// are all queued first, and a frame waiting to be drawn goes before the next turn.
void run_in_turn(Impl* impl, std::function<void()> command) {
  if (impl->command_turns.add(std::move(command)) && impl->command_turn_source == 0)
    impl->command_turn_source =
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &take_command_turn, impl, nullptr);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (!impl->page_is_ours() || impl->dispatcher == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "bridge refused");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(impl, reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->send(fail("invalid bridge message: not a string"));
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(value);
  const auto text = strip_key(raw ? raw : "", impl->bridge_key);
  g_free(raw);
  if (!text) {
    pending->send(fail("bridge refused"));
    return TRUE;
  }
  if (assets::is_part_request(*text)) {
    auto part = assets::next_part(impl->reply_parts, *text);
    if (!part) {
      pending->send(fail("bridge refused"));
      return TRUE;
    }
    const bool last = part->front() == '=';
    pending->send_text(std::move(*part), last);
    return TRUE;
  }
  auto message = assets::parse_bridge_message(*text);
  if (!message) {
    pending->send(fail(message.error()));
    return TRUE;
  }
  if (auto* open = std::get_if<assets::OpenUrl>(&*message)) {
    auto opened = open_with_system(impl, open->url);
    pending->send(opened ? dispatch::answer_null() : dispatch::CommandResult(fail(opened.error())));
    return TRUE;
  }
  run_in_turn(impl,
              [impl, pending, call = std::move(std::get<assets::CommandCall>(*message))]() mutable {
                if (impl->dispatcher == nullptr) return pending->send(fail("bridge refused"));
                impl->dispatcher->invoke(
                    call.cmd, std::move(call.payload),
                    [pending](dispatch::CommandResult result) { pending->send(std::move(result)); },
                    impl->events);
              });
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Parts of replies to the page that went are never asked for.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->reply_parts.pending.clear();
}

}  // namespace

void forget_replies_of_old_pages(WebKitWebView* view, Impl* impl) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl);
}

void install_page_bridge(WebKitUserContentManager* manager, Impl* impl) {
  impl->bridge_key = new_uuid_v4() + new_uuid_v4() + ":";
  const std::string source = assets::page_bridge_script(transport_with_key(impl->bridge_key));
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  g_signal_connect(manager, "script-message-with-reply-received::penlark", G_CALLBACK(on_message),
                   impl);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler,
                                                                         nullptr);
}

}  // namespace penlark::shell
