import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useSyncStore, forgetSyncPage } from '../stores/sync'
import { SyncAPI } from '../api/sync'
import { installFakeShell, removeFakeShell } from './fakeShell'

// A pairing backend in the fake shell: codes counted up, a phone that can open a session.
function pairingShell({ address = '192.168.1.20', paired = null } = {}) {
  const state = { codes: 0, sessions: {}, paired, unpaired: [] }
  const fake = installFakeShell({
    get_local_ip: () => {
      if (address instanceof Error) throw address.message
      return address
    },
    generate_pairing_code: () => `AB${String(++state.codes).padStart(4, '0')}`,
    check_pairing_device_info: ({ code }) => state.sessions[code] ?? null,
    get_paired_device: () => state.paired,
    unpair_device: ({ deviceId }) => {
      if (state.paired?.device_id !== deviceId) throw '未找到对应的配对设备'
      state.unpaired.push(deviceId)
      state.paired = null
      return null
    },
  })
  return { ...fake, state }
}

const stored = () => JSON.parse(localStorage.getItem('sync'))

beforeEach(() => {
  localStorage.clear()
  forgetSyncPage()
  setActivePinia(createPinia())
  vi.useFakeTimers()
})
afterEach(() => {
  forgetSyncPage()
  vi.useRealTimers()
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('SyncStore initialize', () => {
  it('stays idle and stores nothing when nothing is stored and no phone is paired', async () => {
    pairingShell()
    const sync = useSyncStore()
    await sync.initialize()
    expect(sync.pairingStatus).toBe('Idle')
    expect(localStorage.getItem('sync')).toBeNull()
  })

  it('a stored pairing the native side no longer knows turns idle but keeps the base address', async () => {
    pairingShell()
    localStorage.setItem(
      'sync',
      JSON.stringify({ pairingStatus: 'Paired', pairedDevice: { id: 'p1', name: '手机' }, syncUrl: 'http://localhost:9527' }),
    )
    const sync = useSyncStore()
    await sync.initialize()
    expect(sync.pairingStatus).toBe('Idle')
    expect(sync.pairedDevice).toBeNull()
    expect(sync.syncUrl).toBe('http://localhost:9527')
  })

  it('takes the native paired device and saves it; an unreadable record is skipped', async () => {
    pairingShell({
      paired: { device_id: 'p1', device_name: '小米', platform: 'android', connected_at: '2026-12-15T08:00:00+00:00' },
    })
    localStorage.setItem('sync', '{oops')
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const sync = useSyncStore()
    await sync.initialize()
    expect(error.mock.calls[0][0]).toBe('[SyncStore] 解析 localStorage 失败:')
    expect(sync.paired).toBe(true)
    expect(sync.pairedDevice).toEqual({ id: 'p1', name: '小米', platform: 'android', pairedAt: '2026-12-15T08:00:00+00:00' })
    expect(sync.statusMessage).toBe('已配对: 小米')
    expect(stored().pairedDevice.id).toBe('p1')
  })
})

describe('SyncStore pairing', () => {
  it('draws a QR code of exactly DESKTOP:<address>:<code> and pairs when the phone opens a session', async () => {
    const { state } = pairingShell()
    const sync = useSyncStore()
    expect(await sync.startPairing()).toBe(true)
    expect(sync.pairing).toBe(true)
    expect(sync.statusMessage).toBe('请使用 APP 扫码配对')
    expect(sync.pairingCode).toBe('AB0001')
    expect(sync.localIP).toBe('192.168.1.20')
    expect(sync.qrCodeUrl).toMatch(/^data:image\/png;base64,/)

    state.sessions.AB0001 = {
      device_info: { device_id: 'phone-7', device_name: '小米14' },
      session_token: 'tok-1',
    }
    await vi.advanceTimersByTimeAsync(2000)
    expect(sync.paired).toBe(true)
    expect(sync.pairedDevice).toMatchObject({ id: 'phone-7', name: '小米14', platform: 'android' })
    expect(sync.syncToken).toBe('tok-1')
    expect(sync.syncUrl).toBe('http://localhost:9527')
    expect(sync.pairingCode).toBeNull()
    expect(sync.qrCodeUrl).toBe('')
    expect(sync.statusMessage).toBe('已配对: 小米14')
    // The token stays out of local storage but survives for the next screen of this page.
    expect(localStorage.getItem('sync')).not.toContain('tok-1')
    expect(Object.keys(stored()).sort()).toEqual(['pairedDevice', 'pairingStatus', 'syncUrl'])
    setActivePinia(createPinia())
    const again = useSyncStore()
    state.paired = { device_id: 'phone-7', device_name: '小米14', connected_at: '2026-12-15T08:00:00+00:00' }
    await again.initialize()
    expect(again.syncToken).toBe('tok-1')
  })

  it('the picture is drawn from exactly DESKTOP:<address>:<code>', async () => {
    pairingShell({ address: '10.0.0.5' })
    const sync = useSyncStore()
    await sync.startPairing()
    const { drawPairingQr } = await import('../utils/pairingQr')
    expect(sync.qrCodeUrl).toBe(await drawPairingQr('DESKTOP:10.0.0.5:AB0001'))
  })

  it('an empty device answer pairs an unknown device with no token', async () => {
    const { state } = pairingShell()
    const sync = useSyncStore()
    await sync.startPairing()
    state.sessions.AB0001 = { device_info: { device_id: '', device_name: '' }, nickname: '' }
    await vi.advanceTimersByTimeAsync(2000)
    expect(sync.pairedDevice).toMatchObject({ id: 'unknown', name: '未知设备' })
    expect(sync.syncToken).toBe('')
  })

  it('never pairs without a local address', async () => {
    const { calls } = pairingShell({ address: new Error('获取本机IP失败: 没有默认路由') })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const sync = useSyncStore()
    expect(await sync.startPairing()).toBe(false)
    expect(sync.pairingStatus).toBe('Idle')
    expect(sync.statusMessage).toMatch(/^生成配对码失败: /)
    expect(calls.map((c) => c.cmd)).not.toContain('generate_pairing_code')
  })

  it('a failed code says so and stays idle', async () => {
    installFakeShell({ get_local_ip: () => '192.168.1.20', generate_pairing_code: () => { throw '锁被占用' } })
    const sync = useSyncStore()
    expect(await sync.startPairing()).toBe(false)
    expect(sync.pairingStatus).toBe('Idle')
    expect(sync.statusMessage).toBe('生成配对码失败: 锁被占用')
  })

  it('times out 300 s after the latest start, not the earlier one', async () => {
    pairingShell()
    const sync = useSyncStore()
    await sync.startPairing()
    await vi.advanceTimersByTimeAsync(200_000)
    await sync.startPairing()
    await vi.advanceTimersByTimeAsync(150_000)
    expect(sync.pairingStatus).toBe('Pairing')
    expect(sync.pairingCode).toBe('AB0002')
    await vi.advanceTimersByTimeAsync(150_000)
    expect(sync.pairingStatus).toBe('Idle')
    expect(sync.statusMessage).toBe('配对超时')
    expect(sync.pairingCode).toBeNull()
    expect(stored().pairingStatus).toBe('Idle')
  })

  it('never writes the code, the payload or the token to the console', async () => {
    const { state } = pairingShell()
    const lines = []
    for (const level of ['log', 'info', 'warn', 'error', 'debug'])
      vi.spyOn(console, level).mockImplementation((...args) => lines.push(args.map(String).join(' ')))
    const sync = useSyncStore()
    await sync.startPairing()
    state.sessions.AB0001 = { device_info: { device_id: 'p', device_name: 'n' }, session_token: 'secret-token' }
    await vi.advanceTimersByTimeAsync(2000)
    const text = lines.join('\n')
    expect(text).not.toContain('AB0001')
    expect(text).not.toContain('secret-token')
  })
})

describe('SyncStore unpair', () => {
  it('unpairs natively, forgets the device and stores the idle record', async () => {
    const { state } = pairingShell({
      paired: { device_id: 'p1', device_name: '小米', connected_at: '2026-12-15T08:00:00+00:00' },
    })
    const sync = useSyncStore()
    await sync.initialize()
    expect(await sync.unpairDevice()).toBe(true)
    expect(state.unpaired).toEqual(['p1'])
    expect(sync.statusMessage).toBe('已解除配对')
    expect(stored()).toEqual({ pairingStatus: 'Idle', pairedDevice: null, syncUrl: '' })
  })

  it('answers false without a device, and keeps the device when the command fails', async () => {
    const { state } = pairingShell({ paired: { device_id: 'p1', device_name: '小米', connected_at: 'x' } })
    const sync = useSyncStore()
    expect(await sync.unpairDevice()).toBe(false)
    await sync.initialize()
    state.paired = null
    expect(await sync.unpairDevice()).toBe(false)
    expect(sync.statusMessage).toBe('解除配对失败: 未找到对应的配对设备')
    expect(sync.pairedDevice.id).toBe('p1')
  })
})

describe('SyncAPI', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('progress of a base with a trailing slash asks /sync/progress with the bearer token', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ success: true, data: null })))
    vi.stubGlobal('fetch', fetch)
    await SyncAPI.getRemoteSyncProgress('http://localhost:9527/', 't')
    expect(fetch.mock.calls[0][0]).toBe('http://localhost:9527/sync/progress')
    expect(fetch.mock.calls[0][1].headers.Authorization).toBe('Bearer t')
  })

  it('export without a size header never reports progress; with one it reports percents', async () => {
    const body = () => new Response(new Uint8Array(10))
    vi.stubGlobal('fetch', vi.fn(async () => body()))
    const progress = vi.fn()
    const blob = await SyncAPI.exportDatabase('http://localhost:9527', 't', progress)
    expect(progress).not.toHaveBeenCalled()
    expect(blob.size).toBe(10)
    expect(blob.type).toBe('application/octet-stream')

    vi.stubGlobal('fetch', vi.fn(async () => new Response(new Uint8Array(10), { headers: { 'X-Database-Size': '40' } })))
    await SyncAPI.exportDatabase('http://localhost:9527', 't', progress)
    expect(progress).toHaveBeenLastCalledWith(25, 10, 40)
  })

  it('device list failures carry the server message, else the HTTP status', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ message: '未授权' }), { status: 401 })))
    await expect(SyncAPI.getDevices()).rejects.toThrow('未授权')
    vi.stubGlobal('fetch', vi.fn(async () => new Response('nope', { status: 500 })))
    await expect(SyncAPI.getDevices()).rejects.toThrow('HTTP 500')
  })

  it('push reports half before the command and all after; a refused push fails with its message', async () => {
    installFakeShell({ push_database_to_app: () => ({ success: true, message: null }) })
    const seen = []
    await SyncAPI.pushToDevice('p1', '127.0.0.1', 't', (p) => seen.push(p))
    expect(seen).toEqual([0.5, 1])
    installFakeShell({ push_database_to_app: () => ({ success: false, message: null }) })
    await expect(SyncAPI.pushToDevice('p1', '127.0.0.1', 't')).rejects.toThrow('推送失败')
  })

  it('polling stops by itself at a finished status and goes on past a failed check', async () => {
    const replies = [
      () => Promise.reject(new Error('down')),
      () => Promise.resolve(new Response(JSON.stringify({ success: true, data: { status: 'InProgress', progress: 10 } }))),
      () => Promise.resolve(new Response(JSON.stringify({ success: true, data: { status: 'Completed', progress: 100 } }))),
    ]
    const fetch = vi.fn(() => (replies.shift() ?? replies[replies.length - 1] ?? (() => Promise.reject(new Error('extra'))))())
    vi.stubGlobal('fetch', fetch)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const updates = []
    SyncAPI.pollSyncProgress('http://localhost:9527', 't', 1000, (d) => updates.push(d.status))
    await vi.advanceTimersByTimeAsync(5000)
    expect(updates).toEqual(['InProgress', 'Completed'])
    expect(fetch).toHaveBeenCalledTimes(3)
  })
})
