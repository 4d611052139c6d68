// A small companion phone for the stories of the phone group: it scans the desktop's QR code,
// speaks to the desktop's LAN server as the app does, and runs the app's own receiver for
// databases the desktop pushes. It lives in the network namespace of e2e/support/netns.sh,
// whose address PENLARK_E2E_ADDRESS is both the desktop's and the phone's.
import http from 'node:http'
import jsQR from 'jsqr'
import { desktopUrl, pair, parsePayload, request, sendUser } from '../../../tools/stand_in_phone/phone_side.mjs'

export { parsePayload }

// The address inside the test's own namespace; unset when the group runs anywhere else.
export const RIG_ADDRESS = process.env.PENLARK_E2E_ADDRESS ?? ''
const RECEIVER_PORT = 9529

// What the desktop's QR picture (an <img> found by its alternative text) says.
export async function readQr(page, alt) {
  const image = page.getByRole('img', { name: alt, exact: true })
  await image.waitFor()
  const pixels = await image.evaluate(async (img) => {
    await img.decode()
    const canvas = document.createElement('canvas')
    canvas.width = img.naturalWidth
    canvas.height = img.naturalHeight
    const context = canvas.getContext('2d')
    context.drawImage(img, 0, 0)
    const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height)
    return { data: Array.from(data), width, height }
  })
  const found = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height)
  return found?.data ?? null
}

// Every console line of the page, for checks that a secret never shows there.
export function watchConsole(page) {
  const lines = []
  page.on('console', (message) => lines.push(message.text()))
  page.on('pageerror', (error) => lines.push(String(error)))
  return lines
}

export class Phone {
  constructor({ deviceId, deviceName, address = RIG_ADDRESS }) {
    this.deviceId = deviceId
    this.deviceName = deviceName
    this.address = address
    this.desktop = null
    this.token = ''
    this.deviceToken = ''
  }

  url(path) {
    return desktopUrl(this.desktop ?? this.address, path)
  }

  // Presents a scanned payload's code at the address it names. Answers the reply.
  async pair(payloadText) {
    const scanned = parsePayload(payloadText)
    if (!scanned) throw new Error('not a desktop QR payload')
    this.desktop = scanned.address
    const reply = await pair(this.desktop, { code: scanned.code, deviceId: this.deviceId, deviceName: this.deviceName })
    if (reply.json?.success) this.token = reply.json.data.token
    return reply
  }

  // Sends the phone's signed-in user over the pairing session.
  login(user) {
    return sendUser(this.desktop ?? this.address, { token: this.token, user, jwtToken: 'phone-jwt' })
  }

  // Registers for transfers, naming this phone's address for the desktop's pushes.
  async register() {
    const reply = await request('POST', this.url('/device/register'), {
      body: { device_id: this.deviceId, device_name: this.deviceName, device_type: 'android', device_ip: this.address },
    })
    if (reply.json?.success) this.deviceToken = reply.json.device_token
    return reply
  }

  progress(token = this.token) {
    return request('GET', this.url('/sync/progress'), { headers: { Authorization: `Bearer ${token}` } })
  }

  // The desktop's database as its export route sends it (gzip bytes).
  async exportDatabase() {
    const reply = await request('POST', this.url('/sync/database/export'), {
      headers: { Authorization: `Bearer ${this.token}` },
      body: { compression: 'gzip' },
    })
    if (reply.status !== 200) throw new Error(`export answered ${reply.status}`)
    return reply.bytes
  }

  async pullPending() {
    const reply = await request('GET', this.url(`/sync/pull-pending/${this.deviceId}`))
    return reply.json?.pull_pending === true
  }

  // Waits, a bounded number of times, until the desktop has asked for this phone's database.
  async waitForPullRequest({ tries = 100, everyMs = 100 } = {}) {
    for (let i = 0; i < tries; i++) {
      if (await this.pullPending()) return true
      await new Promise((resolve) => setTimeout(resolve, everyMs))
    }
    return false
  }

  // Pushes a database to the desktop as the app does once asked.
  push(bytes) {
    return request('POST', this.url(`/sync/push/${this.deviceId}`), {
      headers: { 'X-Device-Token': this.deviceToken, 'Content-Type': 'application/octet-stream' },
      body: bytes,
    })
  }

  clearPull() {
    return request('POST', this.url(`/sync/clear-pull/${this.deviceId}`))
  }

  // The app's receiver for the desktop's pushes. `next()` resolves with the next request
  // (method, path, headers, body bytes) and a function that answers it.
  async startReceiver() {
    const waiting = []
    const arrived = []
    const server = http.createServer((req, res) => {
      const chunks = []
      req.on('data', (c) => chunks.push(c))
      req.on('end', () => {
        const received = {
          method: req.method,
          path: req.url,
          headers: req.headers,
          body: Buffer.concat(chunks),
          answer(status, json) {
            res.writeHead(status, { 'Content-Type': 'application/json' })
            res.end(JSON.stringify(json))
          },
        }
        const taker = waiting.shift()
        if (taker) taker(received)
        else arrived.push(received)
      })
    })
    await new Promise((resolve, reject) => {
      server.once('error', reject)
      server.listen(RECEIVER_PORT, this.address, resolve)
    })
    return {
      next: () => (arrived.length ? Promise.resolve(arrived.shift()) : new Promise((resolve) => waiting.push(resolve))),
      close: () => new Promise((resolve) => server.close(resolve)),
    }
  }
}
