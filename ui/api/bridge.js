// The one module that talks to the desktop shell. Everything else in the interface calls
// `invoke` and `listen` from here; nothing else touches window.__penlark.
//
// The shell (or the end-to-end rig) installs window.__penlark before the page's scripts run:
//   invoke(cmd, args) → Promise of the command's JSON answer; rejects with the error text
//   listen(event, handler) → Promise of an unlisten function; handler gets { event, payload }

const MISSING = 'desktop bridge is not available'

function shell() {
  return typeof window === 'undefined' ? undefined : window.__penlark
}

// Runs a named command with an object of arguments (camelCase keys). Resolves with the
// answer (null for an absent value); rejects with the command's error string.
export function invoke(cmd, args = {}) {
  const bridge = shell()
  if (!bridge) return Promise.reject(MISSING)
  return bridge.invoke(cmd, args ?? {}).then((value) => (value === undefined ? null : value))
}

// Subscribes to a native event. The handler receives an object whose `payload` is the emitted
// JSON value (null when none was sent). Resolves with the function that ends the subscription.
export function listen(event, handler) {
  const bridge = shell()
  if (!bridge) return Promise.reject(MISSING)
  return bridge.listen(event, (e) => handler({ ...e, payload: e?.payload ?? null }))
}

// Names the function that tells the window, when it is asked to close, whether the page holds
// unsaved text (it must answer at once, true or false).
export function setUnsavedCheck(check) {
  shell()?.setUnsavedCheck?.(check)
}
