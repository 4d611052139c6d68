// Pairing and sync: the native commands, and the calls to this desktop's own LAN server.
// Tokens travel only in request headers and command arguments; nothing here logs them.
import { invoke } from './bridge'
import { SYNC_CHECK_MS } from '../timings'

export const LOCAL_SERVER = 'http://localhost:9527'

const FINISHED = new Set(['Completed', 'Failed', 'Cancelled'])

function bearer(token) {
  return { Authorization: `Bearer ${token}` }
}

async function readJson(response) {
  try {
    return await response.json()
  } catch {
    return {}
  }
}

async function postJson(url, token, body) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { ...bearer(token), 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  return response
}

function resolve(path, base) {
  return new URL(path, base || LOCAL_SERVER).href
}

function percent(done, total) {
  return Math.round((done / total) * 100)
}

export const SyncAPI = {
  // The address the phone reaches this desktop at; the sign-in code carries it too.
  getLocalIp() {
    return invoke('get_local_ip')
  },

  generatePairingCode() {
    return invoke('generate_pairing_code')
  },

  checkPairingDeviceInfo(code) {
    return invoke('check_pairing_device_info', { code })
  },

  // Whether the LAN server is refusing new phones under the current code because of many
  // tries from the network.
  checkPairingCrowded() {
    return invoke('check_pairing_crowded')
  },

  getPairedDevice() {
    return invoke('get_paired_device')
  },

  async unpairDevice(deviceId) {
    await invoke('unpair_device', { deviceId })
  },

  // Halfway before the command, all the way once it has answered, whatever the answer.
  async pushToDevice(deviceId, deviceIp, token, onProgress) {
    onProgress?.(0.5)
    let answer
    try {
      answer = await invoke('push_database_to_app', { deviceIp, deviceId, token })
    } finally {
      onProgress?.(1)
    }
    if (answer?.success === true) return answer
    throw new Error(answer?.message || '推送失败')
  },

  async getDevices(base = LOCAL_SERVER) {
    try {
      const response = await fetch(`${base}/devices`)
      if (!response.ok) {
        const reply = await readJson(response)
        throw new Error(reply?.message || `HTTP ${response.status}`)
      }
      return await response.json()
    } catch (error) {
      console.error('获取设备列表失败:', error)
      throw error
    }
  },

  async triggerPull(deviceId, base = LOCAL_SERVER) {
    const response = await fetch(`${base}/sync/trigger-pull/${encodeURIComponent(deviceId)}`, {
      method: 'POST',
    })
    return readJson(response)
  },

  async getPullPending(deviceId, base = LOCAL_SERVER) {
    const response = await fetch(`${base}/sync/pull-pending/${encodeURIComponent(deviceId)}`)
    return readJson(response)
  },

  async getRemoteSyncProgress(base, token) {
    const root = (base || LOCAL_SERVER).replace(/\/$/, '')
    const response = await fetch(`${root}/sync/progress`, { headers: bearer(token) })
    return response.json()
  },

  // A refusal may come as a bare error text rather than JSON: it reads as a reply without
  // success, which the screen reports in its own words.
  async syncPrepare(base, token, direction) {
    const response = await postJson(resolve('/sync/prepare', base), token, { direction })
    return readJson(response)
  },

  async exportDatabase(base, token, onProgress) {
    const response = await postJson(resolve('/sync/database/export', base), token, {
      compression: 'gzip',
    })
    if (!response.ok) {
      const reply = await readJson(response)
      throw new Error(reply?.error || '导出数据库失败')
    }
    const total = Number.parseInt(response.headers.get('X-Database-Size') ?? '', 10) || 0
    if (!onProgress || !response.body) {
      return new Blob([await response.arrayBuffer()], { type: 'application/octet-stream' })
    }
    const chunks = []
    let received = 0
    const reader = response.body.getReader()
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      chunks.push(value)
      received += value.length
      if (total > 0) onProgress(percent(received, total), received, total)
    }
    return new Blob(chunks, { type: 'application/octet-stream' })
  },

  importDatabase(base, token, file, onProgress) {
    return new Promise((resolveReply, reject) => {
      const request = new XMLHttpRequest()
      request.open('POST', resolve('/sync/database/import', base))
      request.setRequestHeader('Authorization', `Bearer ${token}`)
      request.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0)
          onProgress?.(percent(event.loaded, event.total), event.loaded, event.total)
      }
      request.onload = () => {
        let reply = null
        try {
          reply = JSON.parse(request.responseText)
        } catch {
          reply = null
        }
        if (request.status >= 200 && request.status < 300) resolveReply(reply)
        else reject(new Error(reply?.error || '导入数据库失败'))
      }
      request.onerror = () => reject(new Error('网络错误'))
      const form = new FormData()
      form.append('file', file)
      request.send(form)
    })
  },

  // Checks the LAN server's progress every `interval` ms until a finished status or `stop`.
  pollSyncProgress(base, token, interval = SYNC_CHECK_MS, onUpdate) {
    let timer = null
    let stopped = false
    const stop = () => {
      stopped = true
      if (timer !== null) clearInterval(timer)
      timer = null
    }
    timer = setInterval(async () => {
      try {
        const reply = await SyncAPI.getRemoteSyncProgress(base, token)
        if (stopped || !reply?.success) return
        const data = reply.data ?? null
        onUpdate?.(data)
        if (data && FINISHED.has(data.status)) stop()
      } catch (error) {
        console.error('获取同步进度失败:', error)
      }
    }, interval)
    return { stop }
  },
}
