// Pairing with one phone for database transfers: the paired device, the LAN server's base
// address and the session token it accepts. The token never reaches local storage or the
// console; it outlives a screen change through a slot that ends with the page.
import { defineStore } from 'pinia'
import { LOCAL_SERVER, SyncAPI } from '../api/sync'
import { drawPairingQr, pairingPayload } from '../utils/pairingQr'
import { PAIRING_CODE_LIFE_MS, PAIRING_POLL_MS } from '../timings'

const STORAGE_KEY = 'sync'
const NO_ADDRESS = '无法获取本机IP地址，请确认电脑已连接网络'

// Page-lifetime slot of the token, and the timers of the current pairing start.
let tokenSlot = ''
let watchTimer = null
let timeoutTimer = null

function stopWatch() {
  if (watchTimer !== null) clearInterval(watchTimer)
  watchTimer = null
}
function stopTimeout() {
  if (timeoutTimer !== null) clearTimeout(timeoutTimer)
  timeoutTimer = null
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error)
}

export const useSyncStore = defineStore('sync', {
  state: () => ({
    pairingStatus: 'Idle',
    pairingCode: null,
    pairedDevice: null,
    statusMessage: '',
    syncUrl: '',
    syncToken: '',
    localIP: '',
    qrCodeUrl: '',
    // The LAN server refuses new phones under the shown code: many tries from the network.
    pairingCrowded: false,
  }),

  getters: {
    paired: (state) => state.pairingStatus === 'Paired',
    pairing: (state) => state.pairingStatus === 'Pairing',
  },

  actions: {
    async initialize() {
      const stored = localStorage.getItem(STORAGE_KEY)
      if (stored !== null) {
        try {
          const record = JSON.parse(stored)
          if (record?.pairingStatus) this.pairingStatus = record.pairingStatus
          if (record?.pairedDevice) this.pairedDevice = record.pairedDevice
          if (record?.syncUrl) this.syncUrl = record.syncUrl
        } catch (error) {
          console.error('[SyncStore] 解析 localStorage 失败:', errorText(error))
        }
      }
      if (tokenSlot) this.syncToken = tokenSlot
      try {
        const device = await SyncAPI.getPairedDevice()
        if (device) {
          this.pairedDevice = {
            id: device.device_id,
            name: device.device_name,
            platform: 'android',
            pairedAt: device.connected_at,
          }
          this.pairingStatus = 'Paired'
          this.statusMessage = '已配对: ' + device.device_name
          this.save()
        } else {
          this.pairedDevice = null
          this.pairingStatus = 'Idle'
        }
      } catch (error) {
        console.error('[SyncStore] 加载配对设备失败:', errorText(error))
      }
    },

    async startPairing() {
      stopWatch()
      stopTimeout()
      this.pairingStatus = 'Pairing'
      this.pairingCrowded = false
      this.statusMessage = '正在生成配对码...'
      let address = ''
      try {
        address = (await SyncAPI.getLocalIp()) ?? ''
      } catch (error) {
        console.error('[SyncStore] 获取本机 IP 失败:', errorText(error))
      }
      // A code without an address would send the phone nowhere.
      if (!address) {
        this.pairingStatus = 'Idle'
        this.statusMessage = '生成配对码失败: ' + NO_ADDRESS
        return false
      }
      let code
      try {
        code = await SyncAPI.generatePairingCode()
      } catch (error) {
        this.pairingStatus = 'Idle'
        this.statusMessage = '生成配对码失败: ' + errorText(error)
        return false
      }
      this.localIP = address
      this.pairingCode = code
      try {
        this.qrCodeUrl = await drawPairingQr(pairingPayload(address, code))
      } catch (error) {
        this.qrCodeUrl = ''
        console.error('[SyncStore] 生成二维码失败:', errorText(error))
      }
      this.statusMessage = '请使用 APP 扫码配对'
      watchTimer = setInterval(() => this.checkForPhone(), PAIRING_POLL_MS)
      const mine = setTimeout(() => {
        if (timeoutTimer !== mine) return
        timeoutTimer = null
        stopWatch()
        if (this.pairingStatus !== 'Pairing') return
        this.pairingStatus = 'Idle'
        this.pairingCode = null
        this.localIP = ''
        this.qrCodeUrl = ''
        this.statusMessage = '配对超时'
        this.save()
      }, PAIRING_CODE_LIFE_MS)
      timeoutTimer = mine
      return true
    },

    // One watch tick: has a phone opened a pairing session with the shown code?
    async checkForPhone() {
      const code = this.pairingCode
      if (!code) return
      let answer = null
      try {
        answer = await SyncAPI.checkPairingDeviceInfo(code)
      } catch {
        answer = null
      }
      if (!answer?.device_info) {
        let crowded = false
        try {
          crowded = (await SyncAPI.checkPairingCrowded()) === true
        } catch {
          crowded = false
        }
        if (this.pairingCode === code) this.pairingCrowded = crowded
        return
      }
      this.pairingCrowded = false
      const info = answer.device_info
      const name = info.device_name || answer.nickname || '未知设备'
      this.syncToken = answer.session_token || answer.jwt_token || ''
      this.syncUrl = LOCAL_SERVER
      this.pairedDevice = {
        id: info.device_id || 'unknown',
        name,
        platform: 'android',
        pairedAt: new Date().toISOString(),
      }
      this.pairingStatus = 'Paired'
      this.pairingCode = null
      this.localIP = ''
      this.qrCodeUrl = ''
      this.statusMessage = '已配对: ' + name
      this.save()
      stopWatch()
    },

    async unpairDevice() {
      if (!this.pairedDevice) return false
      try {
        await SyncAPI.unpairDevice(this.pairedDevice.id)
      } catch (error) {
        this.statusMessage = '解除配对失败: ' + errorText(error)
        return false
      }
      this.pairedDevice = null
      this.pairingStatus = 'Idle'
      this.pairingCode = null
      this.statusMessage = '已解除配对'
      this.syncUrl = ''
      this.syncToken = ''
      this.save()
      return true
    },

    // Ends the watch for the phone and the time-out of the current start.
    stopWatching() {
      stopWatch()
      stopTimeout()
    },

    // Also ends the watch: with no code left it would only tick in vain.
    reset() {
      stopWatch()
      stopTimeout()
      this.pairingStatus = 'Idle'
      this.pairingCode = null
      this.pairedDevice = null
      this.statusMessage = ''
      this.syncUrl = ''
      this.syncToken = ''
    },

    save() {
      localStorage.setItem(
        STORAGE_KEY,
        JSON.stringify({
          pairingStatus: this.pairingStatus,
          pairedDevice: this.pairedDevice,
          syncUrl: this.syncUrl,
        }),
      )
      tokenSlot = this.syncToken
    },
  },
})

// For tests: a fresh page.
export function forgetSyncPage() {
  tokenSlot = ''
  stopWatch()
  stopTimeout()
}
