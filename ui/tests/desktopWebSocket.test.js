// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DesktopWebSocketClient } from '../services/desktopWebSocket'

// A socket the test opens, fails, feeds and closes; every one made is kept.
class FakeSocket {
  static OPEN = 1
  static made = []
  constructor(url) {
    this.url = url
    this.readyState = 0
    this.sent = []
    this.closedWith = null
    FakeSocket.made.push(this)
  }
  open() {
    this.readyState = 1
    this.onopen?.()
  }
  fail() {
    this.onerror?.(new Event('error'))
    this.readyState = 3
    this.onclose?.()
  }
  receive(text) {
    this.onmessage?.({ data: text })
  }
  send(text) {
    this.sent.push(text)
  }
  close(code, reason) {
    this.closedWith = [code, reason]
    this.readyState = 3
    this.onclose?.()
  }
}

const ADDRESS = 'ws://localhost:9528'
let lines
beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.made = []
  vi.stubGlobal('WebSocket', FakeSocket)
  lines = []
  for (const level of ['log', 'info', 'warn', 'error'])
    vi.spyOn(console, level).mockImplementation((...args) => lines.push(args.map(String).join(' ')))
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('the desktop WebSocket client', () => {
  it('with no server it reconnects three times five seconds apart, then gives up', async () => {
    const client = new DesktopWebSocketClient()
    const opening = client.connect(ADDRESS)
    FakeSocket.made[0].fail()
    await expect(opening).rejects.toThrow('WebSocket 连接失败')
    for (let attempt = 1; attempt <= 3; attempt++) {
      await vi.advanceTimersByTimeAsync(4999)
      expect(FakeSocket.made).toHaveLength(attempt)
      await vi.advanceTimersByTimeAsync(1)
      expect(FakeSocket.made).toHaveLength(attempt + 1)
      FakeSocket.made[attempt].fail()
      await Promise.resolve()
    }
    await vi.advanceTimersByTimeAsync(60_000)
    expect(FakeSocket.made).toHaveLength(4)
    expect(lines).toContain('[WebSocket] 达到最大重连次数，停止重连')
  })

  it('an open resets the count, and a manual disconnect never reconnects and drops the listeners', async () => {
    const client = new DesktopWebSocketClient()
    const opening = client.connect(ADDRESS)
    FakeSocket.made[0].open()
    await opening
    expect(client.isConnected()).toBe(true)
    FakeSocket.made[0].close()
    await vi.advanceTimersByTimeAsync(5000)
    FakeSocket.made[1].open()
    expect(client.reconnectAttempts).toBe(0)

    const heard = vi.fn()
    client.on('login_success', heard)
    client.disconnect()
    expect(FakeSocket.made[1].closedWith).toEqual([1000, '手动断开'])
    await vi.advanceTimersByTimeAsync(60_000)
    expect(FakeSocket.made).toHaveLength(2)
    expect(client.listeners.size).toBe(0)
    client.send({ type: 'ping' })
    expect(lines).toContain('[WebSocket] 连接未建立，无法发送消息')
  })

  it('hands each known message to its listeners in order; other frames reach none', async () => {
    const client = new DesktopWebSocketClient()
    const opening = client.connect(ADDRESS)
    const socket = FakeSocket.made[0]
    socket.open()
    await opening
    const seen = []
    client.on('sync_request', () => {
      throw new Error('broken listener')
    })
    client.on('sync_request', (data) => seen.push(['second', data.operation]))
    client.on('login_success', (data) => seen.push(['login', data.user.id]))
    socket.receive(JSON.stringify({ type: 'sync_request', data: { operation: 'to_desktop' } }))
    socket.receive(JSON.stringify({ type: 'login_success', data: { user: { id: 3 } } }))
    socket.receive(JSON.stringify({ type: 'shutdown', data: {} }))
    socket.receive('not json')
    expect(seen).toEqual([['second', 'to_desktop'], ['login', 3]])
    expect(lines.some((l) => l.startsWith('[WebSocket] 未知消息类型: shutdown'))).toBe(true)
    expect(lines.some((l) => l.startsWith('[WebSocket] 解析消息失败:'))).toBe(true)
    expect(lines.some((l) => l.includes('sync_request') && l.includes('broken listener'))).toBe(true)
  })
})
