// The companion app's side of signing in to the desktop, as plain requests: reading the sign-in
// QR code's text, pairing at the desktop's LAN server with the code, and sending the phone's
// signed-in user. tools/phone runs it for a writer without the app; the end-to-end tests' phone
// (ui/e2e/support/phone.js) sends the same requests, so every test that signs in tries it.
// Node's own modules only: it runs from a fresh clone before any package is installed.
import http from 'node:http'

export const LAN_PORT = 9527
// A QR code drawn with no local network address names none: the desktop is this machine.
export const LOOPBACK = '127.0.0.1'
const REQUEST_TIMEOUT_MS = 10_000

// One HTTP exchange; the body comes back as bytes, untouched (no decompression). A JSON body is
// sent as the app sends it, with its content type. Rejects when nobody answers.
export function request(method, url, { headers = {}, body, localAddress } = {}) {
  return new Promise((resolve, reject) => {
    const isJson = body !== undefined && typeof body === 'object' && !Buffer.isBuffer(body)
    const payload = body === undefined ? undefined : isJson ? JSON.stringify(body) : body
    const head = { ...headers }
    if (isJson) head['Content-Type'] = 'application/json'
    if (payload !== undefined) head['Content-Length'] = Buffer.byteLength(payload)
    const req = http.request(url, { method, headers: head, timeout: REQUEST_TIMEOUT_MS, localAddress }, (res) => {
      const chunks = []
      res.on('data', (c) => chunks.push(c))
      res.on('end', () => {
        const bytes = Buffer.concat(chunks)
        let json = null
        try {
          json = JSON.parse(bytes.toString('utf8'))
        } catch {
          json = null
        }
        resolve({ status: res.statusCode, headers: res.headers, bytes, json })
      })
      res.on('error', reject)
    })
    req.on('timeout', () => req.destroy(new Error('no answer in time')))
    req.on('error', reject)
    if (payload !== undefined) req.write(payload)
    req.end()
  })
}

// "DESKTOP:<address>:<code>" into the address to reach and the code; null for any other text.
// "DESKTOP::<code>" (no local network address) is this machine.
export function parsePayload(text) {
  const parts = /^DESKTOP:([0-9.]*):([A-Za-z0-9]+)$/.exec(text ?? '')
  return parts ? { address: parts[1] || LOOPBACK, code: parts[2] } : null
}

export function desktopUrl(address, path) {
  return `http://${address}:${LAN_PORT}${path}`
}

// Presents the code; a 200 reply's data holds the pairing session's token.
export function pair(address, { code, deviceId, deviceName }, options = {}) {
  return request('POST', desktopUrl(address, '/pair'), {
    ...options,
    body: { code, device_name: deviceName, device_id: deviceId },
  })
}

// Sends the phone's signed-in user over the pairing session; null for a user without the
// writing service's token.
export function sendUser(address, { token, user, jwtToken = null }) {
  return request('POST', desktopUrl(address, '/login'), {
    body: { token, jwt_token: jwtToken, user_info: user },
  })
}

// What a refusal says: the desktop's error text, or its plain-text reply, or the status.
export function refusalText(reply) {
  const said = reply.json?.error ?? reply.json?.message
  if (typeof said === 'string' && said) return said
  const text = reply.bytes.toString('utf8').trim()
  return text || `HTTP ${reply.status}`
}

// A writer signed in on the phone without an account of the writing service.
export function localWriter(nickname) {
  return { id: 1, nickname, avatar: '', gender: 0, status: 1 }
}

// Pairs with the code a QR text names and signs the user in. Answers { signedIn, line }:
// the line says what happened in words for the one who ran it, the desktop's own on a refusal.
export async function signIn(qrText, { deviceId, deviceName, user }) {
  const scanned = parsePayload(qrText)
  if (!scanned) return { signedIn: false, line: `not a penlark sign-in QR code: ${JSON.stringify(qrText)}` }
  const at = `${scanned.address}:${LAN_PORT}`
  let step = 'pairing'
  try {
    const paired = await pair(scanned.address, { code: scanned.code, deviceId, deviceName })
    if (!paired.json?.success) return { signedIn: false, line: `the desktop at ${at} refused the pairing: ${refusalText(paired)}` }
    step = 'signing in'
    const sent = await sendUser(scanned.address, { token: paired.json.data.token, user })
    if (!sent.json?.success) return { signedIn: false, line: `the desktop at ${at} refused the sign-in: ${refusalText(sent)}` }
    return { signedIn: true, line: `signed in as ${user.nickname} on the desktop at ${at}` }
  } catch (error) {
    return { signedIn: false, line: `no desktop answers at ${at} (${step}: ${error.code ?? error.message})` }
  }
}
