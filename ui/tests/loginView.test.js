import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import LoginView from '../views/LoginView.vue'
import { installFakeShell, removeFakeShell } from './fakeShell'

// A WebSocket that the test opens and talks through.
class FakeSocket {
  static OPEN = 1
  static made = []
  constructor(url) {
    this.url = url
    this.readyState = 0
    FakeSocket.made.push(this)
  }
  open() {
    this.readyState = 1
    this.onopen?.()
  }
  receive(message) {
    this.onmessage?.({ data: JSON.stringify(message) })
  }
  close() {
    this.readyState = 3
    this.onclose?.()
  }
}

function signInShell({ address = '192.168.1.20' } = {}) {
  const state = { codes: 0, address, users: {} }
  const fake = installFakeShell({
    get_local_ip: () => {
      if (!state.address) throw '获取本机IP失败: 没有默认路由'
      return state.address
    },
    generate_pairing_code: () => `QX${String(++state.codes).padStart(4, '0')}`,
    check_pairing_status: ({ code }) => state.users[code] ?? null,
    check_pairing_crowded: () => state.crowded === state.codes,
    clear_stored_user: () => null,
  })
  return { ...fake, state }
}

async function mountLogin() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/login', component: LoginView },
      { path: '/home', component: { template: '<p>home</p>' } },
    ],
  })
  await router.push('/login')
  const wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

// Lets the QR drawing (which waits on timers of its own) finish.
async function settle(wrapper) {
  for (let i = 0; i < 500 && !wrapper.find('img[alt="二维码"]').exists(); i++) {
    await vi.advanceTimersByTimeAsync(0)
    await Promise.resolve()
  }
}

const checks = (calls) => calls.filter((c) => c.cmd === 'check_pairing_status')

let consoleLines
beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  vi.useFakeTimers()
  FakeSocket.made = []
  vi.stubGlobal('WebSocket', FakeSocket)
  consoleLines = []
  for (const level of ['log', 'info', 'warn', 'error', 'debug'])
    vi.spyOn(console, level).mockImplementation((...args) => consoleLines.push(args.map(String).join(' ')))
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  removeFakeShell()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('LoginView', () => {
  it('counts down 4:00 to the expired text while polling goes on, then signs in by polling', async () => {
    const { calls, state } = signInShell()
    const { wrapper, router } = await mountLogin()
    await settle(wrapper)
    expect(wrapper.find('img[alt="二维码"]').attributes('src')).toMatch(/^data:image\/png/)
    expect(wrapper.text()).toContain('配对码将在 4:00 后过期')
    expect(FakeSocket.made[0].url).toBe('ws://localhost:9528')

    await vi.advanceTimersByTimeAsync(231_000)
    expect(wrapper.text()).toContain('配对码将在 0:09 后过期')
    await vi.advanceTimersByTimeAsync(9_000)
    expect(wrapper.text()).toContain('配对码已过期，请点击二维码刷新')
    const before = checks(calls).length
    await vi.advanceTimersByTimeAsync(4_000)
    expect(checks(calls).length).toBe(before + 2)
    expect(checks(calls).at(-1).args).toEqual({ code: 'QX0001' })

    state.users.QX0001 = { id: 4, nickname: '青', avatar: 'q.png', gender: 1, status: 0 }
    await vi.advanceTimersByTimeAsync(2_100)
    expect(router.currentRoute.value.path).toBe('/home')
    expect(JSON.parse(localStorage.getItem('userInfo'))).toEqual({ id: 4, nickname: '青', avatar: 'q.png' })
    expect(consoleLines.join('\n')).not.toContain('QX0001')
    wrapper.unmount()
  })

  it('a click on the code renews it: polling switches to the new code and the countdown restarts', async () => {
    const { calls } = signInShell()
    const { wrapper } = await mountLogin()
    await vi.advanceTimersByTimeAsync(60_000)
    await wrapper.find('button[title="点击刷新二维码"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.text()).toContain('配对码将在 4:00 后过期')
    await vi.advanceTimersByTimeAsync(2_000)
    expect(checks(calls).at(-1).args).toEqual({ code: 'QX0002' })
    wrapper.unmount()
  })

  it('says so when the address is missing, asks for no code, and a retry shows the QR code', async () => {
    const { calls, state } = signInShell({ address: '' })
    const { wrapper } = await mountLogin()
    expect(wrapper.text()).toContain('无法获取本机IP地址')
    expect(calls.map((c) => c.cmd)).not.toContain('generate_pairing_code')
    await vi.advanceTimersByTimeAsync(6_000)
    expect(checks(calls)).toHaveLength(0)

    state.address = '10.1.2.3'
    await wrapper.find('button.login__retry').trigger('click')
    await settle(wrapper)
    expect(wrapper.find('img[alt="二维码"]').exists()).toBe(true)
    expect(wrapper.text()).toContain('配对码将在 4:00 后过期')
    wrapper.unmount()
  })

  it('tells the writer while phones are refused because of many tries from the network, until the code is renewed', async () => {
    const { state } = signInShell()
    const { wrapper } = await mountLogin()
    await settle(wrapper)
    const notice = () => wrapper.find('[data-test="sign-in-crowded"]')
    await vi.advanceTimersByTimeAsync(4_000)
    expect(notice().exists()).toBe(false)
    state.crowded = state.codes
    await vi.advanceTimersByTimeAsync(2_000)
    expect(notice().text()).toBe('登录正被拒绝：网络中有大量配对尝试。请在尝试停止后点击二维码刷新再登录。')
    await wrapper.find('button[title="点击刷新二维码"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(notice().exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(4_000)
    expect(notice().exists()).toBe(false)
    wrapper.unmount()
  })

  it('leaving stops the polling and closes the socket', async () => {
    const { calls } = signInShell()
    const { wrapper } = await mountLogin()
    await vi.advanceTimersByTimeAsync(4_000)
    const seen = checks(calls).length
    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(20_000)
    expect(checks(calls).length).toBe(seen)
    expect(FakeSocket.made[0].readyState).toBe(3)
    expect(FakeSocket.made).toHaveLength(1)
  })

  it('signs in from the socket message; one without a user is ignored', async () => {
    signInShell()
    const { wrapper, router } = await mountLogin()
    const socket = FakeSocket.made[0]
    socket.open()
    socket.receive({ type: 'login_success', data: { device: 'x' } })
    await vi.advanceTimersByTimeAsync(200)
    expect(router.currentRoute.value.path).toBe('/login')
    socket.receive({ type: 'login_success', data: { user: { id: 8, nickname: '墨', avatar: '', gender: 0 } } })
    await vi.advanceTimersByTimeAsync(200)
    expect(router.currentRoute.value.path).toBe('/home')
    expect(JSON.parse(localStorage.getItem('userInfo'))).toEqual({ id: 8, nickname: '墨', avatar: '' })
    wrapper.unmount()
  })
})
