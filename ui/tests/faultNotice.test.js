// A fault no screen caught shows the writer one short notice and still reaches the console:
// an error thrown by a component's handler, a handler's rejected promise and an unhandled
// rejection on the window each show it once; the same fault reaching two listeners shows it once,
// and a failure that keeps coming back shows it once until it has been quiet for a while.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import App from '../App.vue'
import { FAULT_MESSAGE, faultNotice, installFaultNotice } from '../composables/useFaultNotice'
import { FAULT_NOTICE_QUIET_MS, SNACKBAR_DURATION_MS } from '../timings'

let app = null
let uninstall = null
let host = null
let logged = null

// The shell itself, with one screen whose two buttons fail, one at once and one later.
async function mountShell(failure) {
  const Screen = defineComponent({
    setup: () => () => [
      h('button', { id: 'throws', onClick: () => { throw failure } }),
      h('button', { id: 'rejects', onClick: async () => { await Promise.resolve(); throw failure } }),
    ],
  })
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: Screen }] })
  app = createApp(App).use(router).use(createPinia())
  uninstall = installFaultNotice(app)
  router.push('/')
  await router.isReady()
  host = document.createElement('div')
  document.body.appendChild(host)
  app.mount(host)
  await settle()
}

function rejectUnhandled(reason) {
  const event = new Event('unhandledrejection')
  event.reason = reason
  window.dispatchEvent(event)
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await nextTick()
}
const notices = () => [...document.querySelectorAll('.snackbar')].map((n) => n.textContent.trim())
// Lets the shown notice run out so that a second showing would be seen.
async function dismiss() {
  vi.advanceTimersByTime(SNACKBAR_DURATION_MS)
  await settle()
  expect(notices()).toEqual([])
}

beforeEach(() => {
  vi.useFakeTimers()
  logged = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  uninstall?.()
  app?.unmount()
  host?.remove()
  app = uninstall = host = null
  faultNotice.value = { show: false, message: FAULT_MESSAGE }
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('the notice for a fault no screen caught', () => {
  it('shows nothing while nothing fails', async () => {
    await mountShell(new Error('never thrown'))
    await settle()
    expect(notices()).toEqual([])
  })

  it.each([
    ['an error thrown by a handler', 'throws', true],
    ["a handler's rejected promise", 'rejects', true],
    ['an unhandled rejection on the window', null, false],
  ])('%s shows the notice once', async (_, button, reachesConsole) => {
    const failure = new Error('写入失败')
    await mountShell(failure)
    if (button) host.querySelector(`#${button}`).click()
    else rejectUnhandled(failure)
    await settle()
    expect(notices()).toEqual(['✕' + FAULT_MESSAGE])
    if (reachesConsole) expect(logged).toHaveBeenCalledWith(expect.stringContaining('未处理的错误'), failure)

    // The same fault arriving again (Vue saw it, then the window) does not show it a second time.
    await dismiss()
    rejectUnhandled(failure)
    await settle()
    expect(notices()).toEqual([])

    // A new fault does.
    rejectUnhandled('另一个失败')
    await settle()
    expect(notices()).toEqual(['✕' + FAULT_MESSAGE])
  })

  it('a fault while the notice shows keeps one notice', async () => {
    await mountShell(new Error('写入失败'))
    host.querySelector('#throws').click()
    rejectUnhandled(new Error('又一个'))
    await settle()
    expect(notices()).toHaveLength(1)
  })

  it('a failure that keeps coming back shows the notice once, and again only after a quiet time', async () => {
    await mountShell(new Error('unused'))
    // A new error of the same kind each time, as a timer that keeps failing raises it.
    const again = async () => {
      rejectUnhandled(new Error('读取失败'))
      await settle()
    }
    await again()
    expect(notices()).toEqual(['✕' + FAULT_MESSAGE])
    for (let i = 0; i < 5; i++) {
      await dismiss()
      await again()
      expect(notices()).toEqual([])
    }
    // Still coming back one step short of the quiet time: still not shown.
    vi.advanceTimersByTime(FAULT_NOTICE_QUIET_MS - 1)
    await again()
    expect(notices()).toEqual([])
    // Another kind of failure meanwhile is shown.
    rejectUnhandled(new TypeError('读取失败'))
    await settle()
    expect(notices()).toEqual(['✕' + FAULT_MESSAGE])
    await dismiss()
    // Quiet for the whole time, the first kind shows again.
    vi.advanceTimersByTime(FAULT_NOTICE_QUIET_MS)
    await again()
    expect(notices()).toEqual(['✕' + FAULT_MESSAGE])
  })

  // A failure is known again by its type and its text together: another failure of the same
  // type within the quiet time is news, and is shown.
  it.each([
    ['the same type and text', new Error('读取失败'), new Error('读取失败'), false],
    ['the same type, another text', new Error('读取失败'), new Error('保存失败'), true],
    ['the same type, one character more', new Error('读取失败'), new Error('读取失败了'), true],
    ['another type, the same text', new Error('读取失败'), new TypeError('读取失败'), true],
    ['the same plain text', '读取失败', '读取失败', false],
    ['another plain text', '读取失败', '保存失败', true],
    ['a plain text, then an error of that text', '读取失败', new Error('读取失败'), true],
  ])('a second failure within the quiet time: %s', async (_, first, second, shown) => {
    await mountShell(new Error('unused'))
    rejectUnhandled(first)
    await settle()
    expect(notices()).toEqual(['✕' + FAULT_MESSAGE])
    await dismiss()
    vi.advanceTimersByTime(FAULT_NOTICE_QUIET_MS / 2)
    rejectUnhandled(second)
    await settle()
    expect(notices()).toEqual(shown ? ['✕' + FAULT_MESSAGE] : [])
  })

  it('stops listening to the window once removed', async () => {
    await mountShell(new Error('unused'))
    uninstall()
    rejectUnhandled(new Error('after removal'))
    await settle()
    expect(notices()).toEqual([])
  })
})
