import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import ConnectedDevices from '../views/ConnectedDevices.vue'
import SyncPairing from '../views/SyncPairing.vue'
import SyncProgressView from '../views/SyncProgressView.vue'
import SettingsView from '../views/SettingsView.vue'
import { forgetSyncPage, useSyncStore } from '../stores/sync'
import { formatBytes, groupedCode, relativeTime } from '../utils/syncFormat'
import { installFakeShell, removeFakeShell } from './fakeShell'

const PHONE = { device_id: 'p1', device_name: '小米手机', platform: 'android', connected_at: '2026-03-01T08:00:00Z' }
const LISTED = { device_id: 'p1', device_name: '小米手机', ip: '192.168.1.30', connected_at: '2026-03-01T08:00:00Z', last_sync_at: null }

const json = (body, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })

// The desktop's LAN server as the transfer centre sees it: each route answered from `state`.
function lanServer(state) {
  const asked = []
  const fetch = vi.fn(async (url, init = {}) => {
    const path = new URL(url).pathname
    asked.push({ path, method: init.method ?? 'GET', headers: init.headers ?? {} })
    if (path === '/devices') return json({ success: true, devices: [LISTED] })
    if (path === '/sync/trigger-pull/p1') return state.trigger ?? json({ success: true, message: '已请求APP推送数据' })
    if (path === '/sync/pull-pending/p1') return json({ success: true, device_id: 'p1', pull_pending: state.pending() })
    if (path === '/sync/progress') return json({ success: true, data: state.progress?.() ?? null, error: null })
    if (path === '/sync/prepare') return state.prepare ?? json({ success: true, data: { database_size: 10, database_version: 14 } })
    throw new Error(`unexpected ${path}`)
  })
  vi.stubGlobal('fetch', fetch)
  return asked
}

async function mountAt(path, routes) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      ...routes,
      { path: '/settings', component: { template: '<p>settings</p>' } },
      { path: '/connected-devices', component: ConnectedDevices },
    ],
  })
  await router.push(path)
  const wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

// A transfer centre with the phone paired in this page (its token held for the page).
async function openCentre({ token = 'session-token' } = {}) {
  installFakeShell({ get_paired_device: () => PHONE, push_database_to_app: () => ({ success: true, message: '推送成功' }) })
  const sync = useSyncStore()
  sync.syncToken = token
  sync.save()
  sync.reset()
  return mountAt('/connected-devices', [])
}

const dialogText = (wrapper) => wrapper.find('[role="dialog"] p').text()
const bar = (wrapper) => Number.parseFloat(wrapper.find('[data-test="transfer-bar"]').attributes('style').match(/width:\s*([\d.]+)%/)[1])
const press = async (wrapper, label) => {
  await wrapper.findAll('button').find((b) => b.text() === label).trigger('click')
  await flushPromises()
}
// Lets work that waits on timers of its own (the QR drawing) finish.
async function settle(done) {
  for (let i = 0; i < 500 && !done(); i++) {
    await vi.advanceTimersByTimeAsync(0)
    await flushPromises()
  }
}
const second = async () => {
  await vi.advanceTimersByTimeAsync(1000)
  await flushPromises()
}

beforeEach(() => {
  localStorage.clear()
  forgetSyncPage()
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  // A pull asks first; the writer says yes unless a test says otherwise.
  vi.spyOn(window, 'confirm').mockReturnValue(true)
})
afterEach(() => {
  forgetSyncPage()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  removeFakeShell()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('transfer centre: the phone\'s data to the desktop', () => {
  it('asks once before a pull; a no sends nothing to the LAN server and shows nothing', async () => {
    const asked = lanServer({ pending: () => false })
    const { wrapper } = await openCentre()
    const before = asked.length
    window.confirm.mockReturnValue(false)
    await press(wrapper, '下载APP数据')
    expect(window.confirm.mock.calls).toEqual([['将用手机上的数据替换本机的全部书籍和章节，本机数据会先备份。确定继续吗？']])
    expect(asked.slice(before)).toEqual([])
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
  })

  it('counts the wait from 1 to 180 s with the bar from 10 to 40, then gives up', async () => {
    lanServer({ pending: () => true })
    const { wrapper } = await openCentre()
    expect(wrapper.text()).toContain('上次同步: 从未')
    await press(wrapper, '下载APP数据')
    const seen = [[dialogText(wrapper), bar(wrapper)]]
    for (let i = 0; i < 180; i++) {
      await second()
      seen.push([dialogText(wrapper), bar(wrapper)])
    }
    expect(seen[0]).toEqual(['等待APP推送数据... (1s)\n请确保APP端已连接并打开同步功能', 10])
    expect(seen[4][1]).toBe(11)
    expect(seen[149]).toEqual(['等待APP推送数据... (150s)\n请确保APP端已连接并打开同步功能', 40])
    expect(seen[179][0]).toMatch(/\(180s\)/)
    expect(Math.max(...seen.map(([, percent]) => percent))).toBe(40)
    expect(seen[180][0]).toBe('同步失败: 等待超时，请在APP端打开同步功能后重试')
    expect(wrapper.findAll('button').some((b) => b.text() === '关闭')).toBe(true)
  })

  it('follows the import: 37 % shows as 37 with the bar at 68, Completed ends it and reloads the list', async () => {
    let pending = true
    let record = null
    const asked = lanServer({ pending: () => pending, progress: () => record })
    const { wrapper } = await openCentre()
    await press(wrapper, '下载APP数据')
    pending = false
    record = { operation: 'import', status: 'InProgress', step: 'Writing', progress: 37 }
    await second()
    expect(dialogText(wrapper)).toBe('正在接收数据... 37%')
    expect(bar(wrapper)).toBe(68)
    const progressAsk = asked.find((a) => a.path === '/sync/progress')
    expect(progressAsk.headers.Authorization).toBe('Bearer session-token')
    record = { ...record, status: 'Completed', progress: 100 }
    await second()
    expect(dialogText(wrapper)).toBe('同步完成')
    expect(bar(wrapper)).toBe(100)
    expect(wrapper.find('[data-test="transfer-bar"]').classes()).toContain('devices__fill--done')
    expect(asked.filter((a) => a.path === '/devices')).toHaveLength(2)
  })

  it('ends at once on a Failed record, and times out after 300 checks without one', async () => {
    let record = { operation: 'import', status: 'Failed', step: 'Writing', progress: 20 }
    lanServer({ pending: () => false, progress: () => record })
    const { wrapper } = await openCentre()
    await press(wrapper, '下载APP数据')
    expect(dialogText(wrapper)).toBe('同步失败: 同步失败')

    await press(wrapper, '关闭')
    record = null
    await press(wrapper, '下载APP数据')
    const percents = []
    for (let i = 0; i < 300; i++) {
      percents.push(bar(wrapper))
      await second()
    }
    // One tenth of the checks on top of 50: 80 after 300, never past the 95 of the cap.
    expect(Math.max(...percents)).toBe(80)
    expect(dialogText(wrapper)).toBe('同步失败: 同步超时，数据可能未完全传输')
  })

  it('a refused trigger and a missing token each say why', async () => {
    lanServer({
      pending: () => false,
      trigger: json({ success: false, code: 'DEVICE_NOT_FOUND', message: '设备未注册' }, 404),
    })
    const { wrapper } = await openCentre()
    await press(wrapper, '下载APP数据')
    expect(dialogText(wrapper)).toBe('同步失败: 请求APP推送失败')
    wrapper.unmount()

    const again = await openCentre({ token: '' })
    await press(again.wrapper, '上传数据到APP')
    expect(again.wrapper.find('[role="dialog"]').attributes('aria-label')).toBe('错误')
    expect(dialogText(again.wrapper)).toBe('同步失败: 缺少认证令牌，请重新配对')
  })

  it('leaving during the wait stops the checks and resets the store', async () => {
    const asked = lanServer({ pending: () => true })
    const { wrapper, router } = await openCentre()
    await press(wrapper, '下载APP数据')
    await second()
    await router.push('/settings')
    await flushPromises()
    const checks = asked.filter((a) => a.path === '/sync/pull-pending/p1').length
    for (let i = 0; i < 5; i++) await second()
    expect(asked.filter((a) => a.path === '/sync/pull-pending/p1')).toHaveLength(checks)
    const sync = useSyncStore()
    expect([sync.pairingStatus, sync.pairedDevice, sync.syncToken]).toEqual(['Idle', null, ''])
  })
})

describe('transfer centre: the desktop\'s data to the phone', () => {
  const fill = (wrapper) => wrapper.find('[data-test="transfer-bar"]').classes()

  it.each([
    ['answers success', () => ({ success: true, message: '推送成功' }), '同步完成', ['devices__fill--done']],
    ['answers no success', () => ({ success: false, message: '设备拒绝' }), '同步失败: 设备拒绝', ['devices__fill--failed']],
    ['fails with an error text', () => Promise.reject('连接被拒绝'), '同步失败: 连接被拒绝', ['devices__fill--failed']],
  ])('a push whose command %s ends at 100 %% in the colour of its outcome', async (_, answer, text, look) => {
    lanServer({ pending: () => false })
    const { wrapper } = await openCentre()
    installFakeShell({ get_paired_device: () => PHONE, push_database_to_app: answer })
    await press(wrapper, '上传数据到APP')
    expect(dialogText(wrapper)).toBe(text)
    expect(bar(wrapper)).toBe(100)
    const other = look[0] === 'devices__fill--done' ? 'devices__fill--failed' : 'devices__fill--done'
    expect(fill(wrapper)).toEqual(expect.arrayContaining(look))
    expect(fill(wrapper)).not.toContain(other)
    expect(wrapper.find('[role="dialog"]').attributes('aria-label')).toBe('正在上传数据到APP')
    // Ended, the dialog closes with its button or with Esc.
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
  })

  it('keeps the dialog on Esc while the push runs', async () => {
    lanServer({ pending: () => false })
    const { wrapper } = await openCentre()
    let answer
    installFakeShell({ get_paired_device: () => PHONE, push_database_to_app: () => new Promise((r) => (answer = r)) })
    await press(wrapper, '上传数据到APP')
    expect(dialogText(wrapper)).toBe('上传中... 50%')
    expect(fill(wrapper)).not.toContain('devices__fill--failed')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(wrapper.find('[role="dialog"]').exists()).toBe(true)
    answer({ success: true })
    await flushPromises()
    expect(dialogText(wrapper)).toBe('同步完成')
  })
})

describe('pairing screen', () => {
  function pairingShell(paired = null) {
    const state = { codes: 0, sessions: {}, paired }
    installFakeShell({
      get_local_ip: () => '192.168.1.20',
      generate_pairing_code: () => `K7${String(++state.codes).padStart(4, '0')}`,
      check_pairing_device_info: ({ code }) => state.sessions[code] ?? null,
      get_paired_device: () => state.paired,
      check_pairing_crowded: () => state.crowded === state.codes,
    })
    return state
  }
  const pairingRoutes = [{ path: '/sync-pairing', component: SyncPairing }]

  it('tells the writer while new phones are refused because of many tries from the network', async () => {
    const state = pairingShell()
    lanServer({ pending: () => false })
    const { wrapper } = await mountAt('/sync-pairing', pairingRoutes)
    const notice = () => wrapper.find('[data-test="pairing-crowded"]')
    const shown = () => wrapper.find('[data-test="pairing-code"]')
    const code = () => (shown().exists() ? shown().text() : '')
    await settle(() => code() !== '')
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(notice().exists()).toBe(false)
    state.crowded = state.codes
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(notice().text()).toBe('配对正被拒绝：网络中有大量配对尝试。请在尝试停止后点击"重新生成"再配对。')
    await press(wrapper, '重新生成')
    await settle(() => code() === 'K7 00 02')
    expect(notice().exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(notice().exists()).toBe(false)
  })

  it('goes straight to the transfer centre when a phone is paired already', async () => {
    pairingShell(PHONE)
    lanServer({ pending: () => false })
    const { router } = await mountAt('/sync-pairing', pairingRoutes)
    expect(router.currentRoute.value.path).toBe('/connected-devices')
  })

  it('shows the code in pairs, copies it whole, renews it after 300 s and moves on once a phone pairs', async () => {
    const state = pairingShell()
    lanServer({ pending: () => false })
    const copied = []
    vi.stubGlobal('navigator', { clipboard: { writeText: async (text) => copied.push(text) } })
    const { wrapper, router } = await mountAt('/sync-pairing', pairingRoutes)
    const shown = wrapper.find.bind(wrapper, '[data-test="pairing-code"]')
    const code = () => (shown().exists() ? shown().text() : '')
    await settle(() => code() !== '')
    expect(code()).toBe('K7 00 01')
    expect(wrapper.text()).toContain('05:00后过期')
    await press(wrapper, '复制配对码')
    expect(copied).toEqual(['K70001'])

    await vi.advanceTimersByTimeAsync(300_000)
    await settle(() => code() === 'K7 00 02')
    expect(code()).toBe('K7 00 02')
    expect(wrapper.text()).toContain('05:00后过期')

    state.sessions.K70002 = { id: 0, nickname: '', avatar: '', device_info: { device_id: 'p9', device_name: '新手机' }, session_token: 'tok' }
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/connected-devices')
  })
})

describe('settings pairing card', () => {
  it('unpairing a session that already ended natively says so and shows the card unpaired', async () => {
    const state = { paired: PHONE }
    installFakeShell({
      get_paired_device: () => state.paired,
      unpair_device: () => {
        state.paired = null
        throw '未找到对应的配对设备'
      },
    })
    const alerts = []
    vi.stubGlobal('confirm', () => true)
    vi.stubGlobal('alert', (text) => alerts.push(text))
    const { wrapper } = await mountAt('/settings-card', [{ path: '/settings-card', component: SettingsView }])
    const status = () => wrapper.find('[data-test="sync-status"]').text()
    expect(status()).toBe('已配对: 小米手机')
    await press(wrapper, '解除配对')
    expect(alerts).toEqual(['解除配对失败: 未找到对应的配对设备'])
    expect(status()).toBe('未配对')
    expect(wrapper.findAll('button').some((b) => b.text() === '配对设备')).toBe(true)
  })
})

describe('progress screen', () => {
  it('left while the export runs, it asks for no progress afterwards', async () => {
    let finishExport
    const fetch = vi.fn(async (url) => {
      const path = new URL(url).pathname
      if (path === '/sync/prepare') return json({ success: true, data: { database_size: 10, database_version: 14 } })
      if (path === '/sync/database/export') {
        await new Promise((resolve) => (finishExport = resolve))
        return new Response(new Uint8Array(10), { headers: { 'X-Database-Size': '10' } })
      }
      return json({ success: true, data: null })
    })
    vi.stubGlobal('fetch', fetch)
    const wrapper = mount(SyncProgressView, { props: { desktopUrl: 'http://localhost:9527', token: 't', direction: 'export' } })
    await flushPromises()
    expect(wrapper.text()).toContain('桌面端 → 手机')
    expect(wrapper.text()).toContain('取消同步')
    wrapper.unmount()
    finishExport()
    await flushPromises()
    await vi.advanceTimersByTimeAsync(5000)
    expect(fetch.mock.calls.map(([url]) => new URL(url).pathname)).toEqual(['/sync/prepare', '/sync/database/export'])
  })

  it.each([
    ['a bare error text', () => new Response('Json deserialize error: unknown variant ``', { status: 422, headers: { 'Content-Type': 'text/plain' } })],
    ['a refusal without error', () => json({ success: false, code: 401, message: '未授权' }, 401)],
  ])('a prepare answered with %s fails with its own words', async (_, reply) => {
    vi.stubGlobal('fetch', vi.fn(async () => reply()))
    const wrapper = mount(SyncProgressView)
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toBe('准备同步失败')
    expect(wrapper.emitted('error')).toEqual([['准备同步失败']])
    expect(wrapper.text()).not.toContain('取消同步')
  })

  it('follows the import to completion and shows sizes and steps in its own words', async () => {
    const records = [
      { operation: 'import', status: 'InProgress', step: 'Writing', progress: 40, transferred_bytes: 1_572_864, total_bytes: 3_145_728 },
      { operation: 'import', status: 'Completed', step: 'Complete', progress: 100, transferred_bytes: 3_145_728, total_bytes: 3_145_728 },
    ]
    vi.stubGlobal('fetch', vi.fn(async (url) => {
      const path = new URL(url).pathname
      if (path === '/sync/prepare') return json({ success: true, data: {} })
      return json({ success: true, data: records.length > 1 ? records.shift() : records[0] })
    }))
    class Upload {
      constructor() {
        this.upload = {}
        this.status = 200
        this.responseText = JSON.stringify({ success: true, data: { message: '数据库导入成功' } })
      }
      open() {}
      setRequestHeader() {}
      send() {
        queueMicrotask(() => this.onload())
      }
    }
    vi.stubGlobal('XMLHttpRequest', Upload)
    const wrapper = mount(SyncProgressView, {
      props: { desktopUrl: 'http://localhost:9527', token: 't', direction: 'import', file: new Blob(['db']) },
    })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(1000)
    await flushPromises()
    expect(wrapper.text()).toContain('手机 → 桌面端')
    expect(wrapper.text()).toContain('状态：同步中...')
    expect(wrapper.text()).toContain('当前步骤：写入数据库')
    expect(wrapper.text()).toContain('已传输：1.5 MB / 3 MB')
    await vi.advanceTimersByTimeAsync(1000)
    await flushPromises()
    expect(wrapper.text()).toContain('✓ 数据同步完成！')
    expect(wrapper.emitted('complete')[0][0].status).toBe('Completed')
  })
})

describe('display forms', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1_572_864, '1.5 MB'],
    [5 * 1024 ** 3, '5 GB'],
  ])('%i bytes show as %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text))

  it('relative times and grouped codes', () => {
    const now = Date.parse('2026-03-10T12:00:00Z')
    expect(relativeTime('2026-03-10T11:59:30Z', now)).toBe('刚刚')
    expect(relativeTime('2026-03-10T10:30:00Z', now)).toBe('1 小时前')
    expect(relativeTime('2026-03-07T12:00:00Z', now)).toBe('3 天前')
    expect(relativeTime('不是时间', now)).toBe('未知时间')
    expect(groupedCode('AB12CD')).toBe('AB 12 CD')
  })
})
