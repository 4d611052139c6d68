import { ref } from 'vue'
import { FAULT_NOTICE_QUIET_MS } from '../timings'

// A fault no screen caught is shown to the writer as one short notice (the shell renders it),
// so a failed step is never silent; the details stay in the console.
// For tests: the tests set the notice back to its first state with it.
export const FAULT_MESSAGE = '出错了，刚才的操作可能没有完成'

export const faultNotice = ref({ show: false, message: FAULT_MESSAGE })

// One fault can reach both listeners (a rejected promise Vue also saw): it is shown once.
const shown = new WeakSet()
// A fault that keeps coming back (a timer's or a render's, a new error each time) is shown
// once, and again only after it has been quiet for FAULT_NOTICE_QUIET_MS: by its kind, when
// each was last seen.
const lastSeen = new Map()

const kindOf = (fault) =>
  fault instanceof Error ? `${fault.name}: ${fault.message}` : `${typeof fault}: ${String(fault)}`

function report(fault) {
  if (fault !== null && typeof fault === 'object') {
    if (shown.has(fault)) return
    shown.add(fault)
  }
  const now = Date.now()
  const kind = kindOf(fault)
  const before = lastSeen.get(kind)
  lastSeen.delete(kind)
  lastSeen.set(kind, now)
  // Kinds quiet for long enough are forgotten, oldest first, so the map stays small.
  for (const [old, at] of lastSeen) {
    if (now - at < FAULT_NOTICE_QUIET_MS) break
    lastSeen.delete(old)
  }
  if (before !== undefined && now - before < FAULT_NOTICE_QUIET_MS) return
  faultNotice.value = { show: true, message: FAULT_MESSAGE }
}

export function installFaultNotice(app, target = window) {
  app.config.errorHandler = (error, instance, info) => {
    console.error(`[App] 未处理的错误 (${info}):`, error)
    report(error)
  }
  // The browser logs an unhandled rejection itself; it is left to do so.
  const onRejection = (event) => report(event.reason)
  target.addEventListener('unhandledrejection', onRejection)
  return () => {
    target.removeEventListener('unhandledrejection', onRejection)
    lastSeen.clear()
  }
}
