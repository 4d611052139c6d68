/*
 * Implements a WebKit input method context that holds one preedit string and changes it only when
 * asked, never from key events. Composing and committing both store the text first and then emit
 * signals, since WebKit reacts to "preedit-changed" by asking for the preedit, which is read from
 * that stored string. The context is created on first use and then stays with the view, so the
 * string also tells whether a composition is under way.
 */
#include "shell/bench_input_method.h"

namespace penlark::shell {
namespace {

struct BenchIm {
  // Has to stay the first member: GObject casts treat a pointer to the instance as one to its
  // parent.
  WebKitInputMethodContext parent;
  gchar* preedit;
};
struct BenchImClass {
  WebKitInputMethodContextClass parent_class;
};

GType bench_im_get_type();
G_DEFINE_TYPE(BenchIm, bench_im, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

BenchIm* as_bench_im(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, bench_im_get_type(), BenchIm);
}

void bench_im_get_preedit(WebKitInputMethodContext* context, gchar** text, GList** underlines,
                          guint* cursor_offset) {
  const gchar* preedit = as_bench_im(context)->preedit ? as_bench_im(context)->preedit : "";
  if (text) *text = g_strdup(preedit);
  if (underlines) {
    // Offsets count characters, not bytes: "江" is three bytes in UTF-8 but gives length 1, with
    // the cursor after it at 1.
    const auto length = static_cast<guint>(g_utf8_strlen(preedit, -1));
    *underlines =
        length ? g_list_append(nullptr, webkit_input_method_underline_new(0, length)) : nullptr;
  }
  if (cursor_offset) *cursor_offset = static_cast<guint>(g_utf8_strlen(preedit, -1));
}

// Keys go to the page as they come: only the hook's requests compose.
gboolean bench_im_filter_key_event(WebKitInputMethodContext*, GdkEventKey*) { return FALSE; }

void bench_im_finalize(GObject* object) {
  g_free(as_bench_im(object)->preedit);
  // Chained last, because the parent's finalize ends the object.
  G_OBJECT_CLASS(bench_im_parent_class)->finalize(object);
}

void bench_im_class_init(BenchImClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bench_im_finalize;
  auto* im = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  im->get_preedit = bench_im_get_preedit;
  im->filter_key_event = bench_im_filter_key_event;
}

void bench_im_init(BenchIm* self) { self->preedit = nullptr; }

BenchIm* bench_im_of(WebKitWebView* view) {
  WebKitInputMethodContext* current = webkit_web_view_get_input_method_context(view);
  if (current && G_TYPE_CHECK_INSTANCE_TYPE(current, bench_im_get_type()))
    return as_bench_im(current);
  auto* im = static_cast<BenchIm*>(g_object_new(bench_im_get_type(), nullptr));
  webkit_web_view_set_input_method_context(view, WEBKIT_INPUT_METHOD_CONTEXT(im));
  // The view holds its own reference by now, which keeps the returned pointer valid.
  g_object_unref(im);
  return im;
}

void set_preedit(BenchIm* im, const std::string& text) {
  g_free(im->preedit);
  im->preedit = g_strdup(text.c_str());
}

}  // namespace

void bench_compose(WebKitWebView* view, const std::string& preedit) {
  BenchIm* im = bench_im_of(view);
  // Read before set_preedit overwrites it: composing "ni" and then "nihao" emits "preedit-started"
  // only the first time.
  const bool started = im->preedit && *im->preedit;
  set_preedit(im, preedit);
  if (!started) g_signal_emit_by_name(im, "preedit-started");
  g_signal_emit_by_name(im, "preedit-changed");
}

void bench_commit(WebKitWebView* view, const std::string& text) {
  BenchIm* im = bench_im_of(view);
  // Emptied first so the page drops the preedit before the committed text arrives, and the next
  // bench_compose counts as a new start.
  set_preedit(im, "");
  g_signal_emit_by_name(im, "preedit-changed");
  g_signal_emit_by_name(im, "committed", text.c_str());
  g_signal_emit_by_name(im, "preedit-finished");
}

}  // namespace penlark::shell
