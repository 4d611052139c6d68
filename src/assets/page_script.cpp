#include "assets/page_script.h"

#include "common/json.h"

namespace penlark::assets {
namespace {

// Kept as one self-contained function: it runs in every document of our origin, before the
// page's modules, and must not leak names into the page.
constexpr std::string_view kBridge = R"js(
(function (transport) {
  'use strict';
  if (window.__penlark) return;
  var listeners = new Map();
  var nextId = 1;

  function asText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return Promise.resolve()
      .then(function () { return transport.post(text); })
      .then(function (replyText) {
        var reply;
        try { reply = JSON.parse(replyText); } catch (e) { throw 'invalid reply: ' + asText(e); }
        if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
        throw reply && typeof reply.error === 'string' ? reply.error : 'invalid reply';
      }, function (e) { throw asText(e); });
  }

  function listen(event, handler) {
    var id = nextId++;
    listeners.set(id, { event: String(event), handler: handler });
    return Promise.resolve(function unlisten() {
      listeners.delete(id);
      return Promise.resolve();
    });
  }

  function emit(event, payloadJson) {
    var payload = null;
    if (typeof payloadJson === 'string' && payloadJson !== '') {
      try { payload = JSON.parse(payloadJson); } catch (e) { payload = null; }
    }
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try { entry.handler({ event: event, id: id, payload: payload }); }
      catch (e) { console.error(e); }
    });
  }

  // The window asks before it closes whether the page holds unsaved text; the page names
  // the function that knows.
  var unsavedCheck = null;
  function setUnsavedCheck(fn) { unsavedCheck = typeof fn === 'function' ? fn : null; }
  function hasUnsavedWork() {
    try { return unsavedCheck !== null && unsavedCheck() === true; } catch (e) { return false; }
  }

  Object.defineProperty(window, '__penlark', {
    value: Object.freeze({
      invoke: invoke, listen: listen, emit: emit,
      setUnsavedCheck: setUnsavedCheck, hasUnsavedWork: hasUnsavedWork,
    }),
    writable: false,
    configurable: false,
  });

  // Links for the system: a primary click without Meta or Alt, not already handled by the
  // page, on a link that opens a new window (target _blank, or Ctrl/Shift held), whose
  // protocol is one the opener allows.
  var openable = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var node = e.target;
    while (node && !(node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href'))) {
      node = node.parentNode;
    }
    if (!node) return;
    var target = node.getAttribute('target');
    if (!(target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(node.getAttribute('href'), document.baseURI); } catch (err) { return; }
    if (openable.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    Promise.resolve()
      .then(function () { return transport.post(JSON.stringify({ open: url.href })); })
      .catch(function (err) { console.error(err); });
  });
})
)js";

}  // namespace

std::string page_bridge_script(std::string_view transport) {
  std::string script(kBridge);
  script += "(";
  script += transport;
  script += ");\n";
  return script;
}

std::string page_emit_call(std::string_view event, std::string_view payload_json) {
  return "window.__penlark && window.__penlark.emit(" + to_text(json(std::string(event))) + ", " +
         to_text(json(std::string(payload_json))) + ");";
}

}  // namespace penlark::assets
