// The window's self-check for the smoke test (PENLARK_SMOKE=1): once the page has loaded, it
// calls commands through the page's own bridge, prints what came back and closes the window
// as a user would, so the close handler runs and the program ends normally.
#include <fmt/format.h>

#include <cstdlib>

#include "common/output_line.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

// Runs as the body of an async function, which is why it can await and return at the top level.
// Findings gather in out and go back as one JSON string, so the caller has a single text to print.
// A page wait polls 200 times at 50 ms, about 10 s, then goes on, leaving a false or missing field
// instead of hanging. An error outside the try blocks, such as a refused create_book, rejects the
// whole call and loses the findings gathered so far. The unsaved check is set last because the
// close that follows must meet it.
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
const until = async (test) => {
  for (let i = 0; i < 200 && !test(); i++) await new Promise((resolve) => setTimeout(resolve, 50));
  return !!test();
};
// The signed-in frame, the shelf and back.
localStorage.setItem('isAuthenticated', 'true');
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '冒烟作家', avatar: '' }));
location.hash = '#/home';
const nav = () => document.querySelector('nav[aria-label="主导航"]');
if (await until(nav)) out.frame = nav().innerText.replace(/\s+/g, ' ').trim();
location.hash = '#/books';
const crumbs = () => document.querySelector('nav[aria-label="面包屑"]');
out.shelf = await until(() => crumbs() && crumbs().innerText.includes('我的书籍') && location.hash === '#/books');
location.hash = '#/home';
out.back = await until(() => location.hash === '#/home' && crumbs() && !crumbs().innerText.includes('我的书籍'));
out.cjkFont = document.fonts.check('16px "Noto Sans CJK SC"', '首页');
// A long chapter of lines: one paragraph, and Ctrl+End reaches its last line, in view.
const bookId = await bridge.invoke('create_book', { title: '冒烟长章', description: null, typeName: null });
const lines = Array.from({ length: 400 }, (_, i) => '第' + i + '行');
const chapterId = await bridge.invoke('create_chapter',
  { bookId, title: '长章', content: lines.join('\n'), chapterIndex: 1 });
location.hash = '#/writing/chapter/' + bookId + '/' + chapterId;
const paragraphs = () => document.querySelectorAll('.ink-editor-content p');
const atEnd = () => {
  const last = paragraphs()[paragraphs().length - 1];
  const sel = getSelection();
  if (!last || !sel.focusNode || !last.contains(sel.focusNode)) return false;
  const rest = document.createRange();
  rest.setStart(sel.focusNode, sel.focusOffset);
  rest.setEnd(last, last.childNodes.length);
  return rest.toString() === '';
};
if (await until(() => paragraphs().length > 0 && paragraphs()[0].innerText.includes('第399行'))) {
  const area = document.querySelector('.ink-editor-content');
  area.focus();
  // Ctrl+End as the web view does it: the caret to the end of the text.
  getSelection().modify('move', 'forward', 'documentboundary');
  out.longChapter = { paragraphs: paragraphs().length, atEnd: await until(atEnd) };
}
// A reply longer than one part of the bridge comes back whole, to the last character.
const long = '长'.repeat(1500000) + '尾';
const longId = await bridge.invoke('create_chapter',
  { bookId, title: '长回复', content: long, chapterIndex: 2 });
const [back, again] = await Promise.all([bridge.invoke('get_chapter', { id: longId }),
  bridge.invoke('get_chapter', { id: longId })]);
out.longReply = back.content === long && again.content === long;
// A chapter of 9,000 lines scrolled to its middle shows its middle (the line number is read
// there), and keeps it in place while the following frames are painted.
const many = Array.from({ length: 9000 }, (_, i) => '第' + i + '行').join('\n');
const manyId = await bridge.invoke('create_chapter',
  { bookId, title: '更长的章', content: many, chapterIndex: 3 });
location.hash = '#/writing/chapter/' + bookId + '/' + manyId;
const shown = () => document.querySelector('.ink-editor-content p')?.innerText.includes('第8999行');
if (await until(() => shown() && !document.querySelector('.ink-editor[data-loading]'))) {
  const area = document.querySelector('.ink-editor-content');
  let scroller = area;
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
  const frames = (n) => new Promise((resolve) => {
    const step = (k) => (k ? requestAnimationFrame(() => step(k - 1)) : resolve());
    step(n);
  });
  const lineInMiddle = () => {
    const box = area.getBoundingClientRect();
    const at = document.caretRangeFromPoint(box.left + 20, innerHeight / 2);
    return Number((/第(\d+)行/.exec(at?.startContainer?.textContent ?? '') ?? [])[1]);
  };
  await frames(2);
  const first = lineInMiddle();
  await frames(10);
  const line = lineInMiddle();
  out.middle = { middle: line > 2000 && line < 7000 ? true : line, still: line === first ? true : [first, line] };
}
// Child frames get no bridge, and the handler refuses what they post.
const child = document.createElement('iframe');
child.srcdoc = '<p>child</p>';
document.body.appendChild(child);
await until(() => child.contentDocument && child.contentDocument.readyState === 'complete');
out.childBridge = typeof child.contentWindow.__penlark;
try {
  const r = await child.contentWindow.webkit.messageHandlers.penlark.postMessage(
    '{"cmd":"greet","args":{"name":"child"}}');
  const reply = JSON.parse(r);
  out.childPost = reply.ok ? 'answered' : 'refused ' + reply.error;
} catch (e) { out.childPost = 'refused ' + String(e); }
child.remove();
const sandboxed = document.createElement('iframe');
sandboxed.setAttribute('sandbox', 'allow-scripts');
sandboxed.srcdoc = '<script>(async () => { let r; try { const a = JSON.parse(await window.webkit' +
  '.messageHandlers.penlark.postMessage(\'{"cmd":"greet","args":{"name":"sb"}}\')); ' +
  'r = a.ok ? "answered" : "refused " + a.error; } catch (e) ' +
  '{ r = "refused " + e; } parent.postMessage({ sandbox: r, bridge: typeof window.__penlark }, "*"); })();<' + '/script>';
const heard = new Promise((resolve) => addEventListener('message', (e) => {
  if (e.data && typeof e.data.sandbox === 'string') resolve(e.data);
}));
document.body.appendChild(sandboxed);
out.sandbox = await Promise.race([heard, new Promise((r) => setTimeout(() => r('silent'), 3000))]);
sandboxed.remove();
// The page's own dialogs, answered by the smoke hook with the buttons the test names.
out.alert = String(window.alert('冒烟提示：已保存'));
out.confirmCancel = window.confirm('冒烟确认：要取消吗？');
out.confirmOk = window.confirm('冒烟确认：要确定吗？');
out.prompt = window.prompt('冒烟输入', '默认文字');
// The desktop's own LAN and WebSocket servers, as the interface reaches them.
const settle = async (attempt) => {
  let last = '';
  for (let i = 0; i < 100; i++) {
    try { return await attempt(); } catch (e) { last = String(e); }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return 'failed ' + last;
};
out.lanServer = await settle(async () => {
  const r = await fetch('http://localhost:9527/sync/pull-pending/smoke');
  return r.status + ' ' + (await r.json()).pull_pending;
});
out.wsServer = await settle(() => new Promise((resolve, reject) => {
  const ws = new WebSocket('ws://localhost:9528');
  ws.onopen = () => ws.send('ping');
  ws.onmessage = (e) => { resolve('open ' + e.data); ws.close(); };
  ws.onerror = () => reject(new Error('no connection'));
}));
// The close that follows finds unsaved text and asks before it goes.
bridge.setUnsavedCheck(() => true);
return JSON.stringify(out);
)js";

// Covers the whole run from arming onwards: the load, the probe and the picture. The probe's page
// waits last about 10 s each, so six of them running out in a row already use it up.
constexpr guint kTimeoutSeconds = 60;

// Every ending of the check comes through here. The flag is only ever raised: a later call with
// true leaves an earlier failure standing, for example when a load failed and the probe still
// answered afterwards.
void finish(Impl* impl, bool ok) {
  if (!ok) impl->smoke_failed = true;
  // This requests a close as the window's close button does, rather than destroying the window, so
  // the close handler can still ask about unsaved text. With no window left, only the result is
  // recorded.
  if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
}

// PENLARK_SMOKE_SHOT names a PNG file for a picture of the page as the window shows it.
void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  GError* error = nullptr;
  // The finish call hands over a surface that this function owns and must destroy, or null with
  // the error filled in.
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    out_line(fmt::format("[smoke] snapshot failed: {}", error ? error->message : "no picture"));
    if (error) g_error_free(error);
  } else {
    // Reading the variable again without a check is enough here, since on_probe_done asks for a
    // snapshot only when it is set and not empty.
    const char* shot = std::getenv("PENLARK_SMOKE_SHOT");
    const bool saved = cairo_surface_write_to_png(surface, shot) == CAIRO_STATUS_SUCCESS;
    out_line(fmt::format("[smoke] snapshot {}", saved ? "saved" : "not written"));
    cairo_surface_destroy(surface);
  }
  // The picture is an extra: a failed snapshot or an unwritten file shows in the printed line but
  // does not fail the run.
  finish(impl, true);
}

// Called once the promise of the probe has settled, not when its first await is reached. It prints
// the page's findings, adds what GTK knows of the window, then either closes the window or leaves
// that to the snapshot's callback.
void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // Null means the script did not return: it threw, a promise it awaited was rejected, or the page
  // could not run it. The run fails, and no picture is taken.
  if (value == nullptr) {
    out_line(fmt::format("[smoke] page check failed: {}", error ? error->message : "no value"));
    if (error) g_error_free(error);
    finish(impl, false);
    return;
  }
  // The probe already returns a JSON string, so this conversion gives its text unchanged. The copy
  // belongs to this function and is freed with g_free, while the value itself is released by
  // dropping its reference.
  gchar* text = jsc_value_to_string(value);
  out_line(fmt::format("[smoke] page {}", text ? text : ""));
  g_free(text);
  g_object_unref(value);

  // Title and size are read from the GTK window, apart from the document title the probe reports,
  // so the output shows both sides.
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(impl->window), &width, &height);
  const char* title = gtk_window_get_title(GTK_WINDOW(impl->window));
  out_line(fmt::format("[smoke] window title={} size={}x{}", title ? title : "", width, height));
  // An empty variable counts as unset, so no snapshot is requested without a file name to write
  // to.
  if (const char* shot = std::getenv("PENLARK_SMOKE_SHOT"); shot != nullptr && *shot != '\0') {
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(source), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &on_snapshot_done, data);
    // The snapshot is still being taken, so the window must stay open: on_snapshot_done calls
    // finish in place of the call below.
    return;
  }
  // True here means that the probe returned, whatever it found. A field such as mounted being
  // false is visible only in the printed JSON and does not raise smoke_failed.
  finish(impl, true);
}

// Starts the probe at the first finished load. Earlier stages of the load, such as started and
// committed, are passed over because the document may not be there yet.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Disconnecting first keeps a later load from starting a second probe. The match is on both
  // function and data, so data must be the same pointer that arm_smoke_check connected with.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), data);
  const char* uri = webkit_web_view_get_uri(view);
  out_line(fmt::format("[smoke] loaded {}", uri ? uri : ""));
  // The -1 says the script ends at its NUL. The null world name picks the page's own script world,
  // where window.__penlark can be seen; an isolated world would have its own globals.
  webkit_web_view_call_async_javascript_function(view, kProbe, -1, nullptr, nullptr, nullptr,
                                                 nullptr, &on_probe_done, data);
}

// A failed load ends the run as a failure at once instead of waiting for the time-out.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  out_line(
      fmt::format("[smoke] load of {} failed: {}", uri ? uri : "", error ? error->message : ""));
  finish(static_cast<Impl*>(data), false);
  // FALSE leaves the signal unhandled, so WebKit carries on with its own treatment of the failed
  // load.
  return FALSE;
}

// Ends a run whose load or probe never came back, marking it failed. Returning G_SOURCE_REMOVE
// makes the timer fire just once.
gboolean on_timeout(gpointer data) {
  out_line(fmt::format("[smoke] timed out after {} s", kTimeoutSeconds));
  finish(static_cast<Impl*>(data), false);
  return G_SOURCE_REMOVE;
}

}  // namespace

// Call this once impl->view exists and before its load begins, or the signals may be missed. The
// callbacks keep the bare impl pointer, so it has to outlive them, and the time-out counts from
// this call, not from the end of the load.
void arm_smoke_check(Impl* impl) {
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), impl);
  g_signal_connect(impl->view, "load-failed", G_CALLBACK(on_load_failed), impl);
  g_timeout_add_seconds(kTimeoutSeconds, &on_timeout, impl);
}

}  // namespace penlark::shell
