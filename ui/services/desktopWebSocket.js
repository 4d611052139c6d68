// The page's client of the desktop's own WebSocket server: it tells the sign-in screen when
// the phone has signed in. One instance for the whole page.
import { WS_MAX_RECONNECTS, WS_RECONNECT_DELAY_MS } from '../timings'

const EVENTS_FROM_MESSAGES = new Set(['login_success', 'sync_request', 'error'])

// For tests: each test starts a client of its own, over a fake socket.
export class DesktopWebSocketClient {
  constructor() {
    this.socket = null
    this.url = ''
    this.reconnectAttempts = 0
    this.maxReconnectAttempts = WS_MAX_RECONNECTS
    this.reconnectDelay = WS_RECONNECT_DELAY_MS
    this.listeners = new Map()
    this.manualDisconnect = false
    this.reconnectTimer = null
  }

  connect(url) {
    this.closeSocket()
    this.url = url
    this.manualDisconnect = false
    return new Promise((resolve, reject) => {
      let socket
      try {
        socket = new WebSocket(url)
      } catch {
        reject(new Error('WebSocket 连接失败'))
        return
      }
      this.socket = socket
      let opened = false
      socket.onopen = () => {
        opened = true
        this.reconnectAttempts = 0
        this.emit('connected')
        resolve()
      }
      socket.onerror = () => {
        if (!opened) reject(new Error('WebSocket 连接失败'))
      }
      socket.onmessage = (event) => this.handleMessage(event.data)
      socket.onclose = () => {
        if (this.socket === socket) this.socket = null
        this.handleClose()
      }
    })
  }

  disconnect() {
    this.manualDisconnect = true
    this.reconnectAttempts = this.maxReconnectAttempts
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer)
    this.reconnectTimer = null
    const socket = this.socket
    this.socket = null
    if (socket) {
      socket.onclose = null
      socket.close(1000, '手动断开')
    }
    this.listeners.clear()
  }

  send(message) {
    if (!this.isConnected()) {
      console.warn('[WebSocket] 连接未建立，无法发送消息')
      return
    }
    this.socket.send(JSON.stringify(message))
  }

  on(event, callback) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set())
    this.listeners.get(event).add(callback)
  }

  off(event, callback) {
    const set = this.listeners.get(event)
    if (!set) return
    if (callback === undefined) set.clear()
    else set.delete(callback)
    if (set.size === 0) this.listeners.delete(event)
  }

  isConnected() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN
  }

  currentUrl() {
    return this.url
  }

  // A replaced socket says nothing more: its close must not start a reconnect of its own.
  closeSocket() {
    const socket = this.socket
    this.socket = null
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer)
    this.reconnectTimer = null
    if (socket) {
      socket.onclose = null
      socket.onmessage = null
      socket.close()
    }
  }

  handleMessage(text) {
    let message
    try {
      message = JSON.parse(text)
    } catch (error) {
      console.error('[WebSocket] 解析消息失败:', error?.message ?? error)
      return
    }
    if (!EVENTS_FROM_MESSAGES.has(message?.type)) {
      console.warn('[WebSocket] 未知消息类型:', message?.type)
      return
    }
    this.emit(message.type, message.data)
  }

  emit(event, data) {
    const set = this.listeners.get(event)
    if (!set || set.size === 0) {
      if (event !== 'connected' && event !== 'disconnected')
        console.warn('[WebSocket] 事件无监听者:', event)
      return
    }
    for (const callback of [...set]) {
      try {
        callback(data)
      } catch (error) {
        console.error('[WebSocket] 事件回调出错:', event, error?.message ?? error)
      }
    }
  }

  handleClose() {
    this.emit('disconnected')
    if (this.manualDisconnect) return
    if (this.reconnectAttempts < this.maxReconnectAttempts) {
      this.reconnectAttempts += 1
      console.info(`[WebSocket] 重连 ${this.reconnectAttempts}/${this.maxReconnectAttempts}`)
      this.reconnectTimer = setTimeout(() => {
        this.reconnectTimer = null
        this.connect(this.url).catch((error) => {
          console.error('[WebSocket] 重连失败:', error?.message ?? error)
        })
      }, this.reconnectDelay)
    } else {
      console.warn('[WebSocket] 达到最大重连次数，停止重连')
    }
  }
}

export const desktopWebSocket = new DesktopWebSocketClient()
