import { ref } from 'vue'

// A fault no screen caught is shown to the writer as one short notice (the shell renders it),
// so a failed step is never silent; the details stay in the console.
export const FAULT_MESSAGE = '出错了，刚才的操作可能没有完成'

export const faultNotice = ref({ show: false, message: FAULT_MESSAGE })

// One fault can reach both listeners (a rejected promise Vue also saw): it is shown once.
const shown = new WeakSet()

function report(fault) {
  if (fault !== null && typeof fault === 'object') {
    if (shown.has(fault)) return
    shown.add(fault)
  }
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
  return () => target.removeEventListener('unhandledrejection', onRejection)
}
