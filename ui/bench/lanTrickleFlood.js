// Strangers trickling request bodies at the desktop's LAN server, and phones beside them: run
// by scripts/lan_trickle_flood.sh inside the strangers' own network namespace, against the
// end-to-end server (the real LAN server and command handler) in the desktop's. Every stranger
// address opens PER connections, each a pairing request announcing 1,000,000 bytes and then
// sending one byte every TRICKLE_MS, reconnecting a second after the server closes it. At 15, 45
// and 100 s a new phone pairs with a fresh code and a registered phone whose session has ended
// pushes with its device token; the figures print as they come.
//   MODE=flood (default) | slowpush: a 48 MiB push paced at 1 MiB/s through the flood instead.
import net from 'node:net'
import http from 'node:http'
import WebSocket from 'ws'

const SERVER = process.env.SERVER
const BRIDGE = process.env.BRIDGE_PORT
const ADDRESSES = Number(process.env.ADDRESSES ?? 600)
const PER = Number(process.env.PER ?? 16)
const SECONDS = Number(process.env.SECONDS ?? 130)
const TRICKLE_MS = Number(process.env.TRICKLE_MS ?? 10000)
const MODE = process.env.MODE ?? 'flood'
const t0 = Date.now()
const now = () => ((Date.now() - t0) / 1000).toFixed(1)

let bridge
let nextId = 1
const waiting = new Map()
function openBridge() {
  return new Promise((resolve, reject) => {
    bridge = new WebSocket(`ws://${SERVER}:${BRIDGE}/__e2e/bridge`, { origin: `http://${SERVER}:${BRIDGE}` })
    bridge.on('open', resolve)
    bridge.on('error', reject)
    bridge.on('message', (data) => {
      const text = data.toString()
      const nl = text.indexOf('\n')
      const id = Number(text.slice(0, nl))
      const w = waiting.get(id)
      if (w) {
        waiting.delete(id)
        w(JSON.parse(text.slice(nl + 1)))
      }
    })
  })
}
function invoke(cmd, args = {}) {
  const id = nextId++
  return new Promise((resolve) => {
    waiting.set(id, resolve)
    bridge.send(JSON.stringify({ id, text: JSON.stringify({ cmd, args }) }))
  })
}

function request(method, path, { from, headers = {}, body, pace, timeout = 20000 } = {}) {
  return new Promise((resolve) => {
    const start = Date.now()
    const payload = body === undefined ? undefined : Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body))
    const head = { ...headers }
    if (payload && !Buffer.isBuffer(body)) head['Content-Type'] = 'application/json'
    if (payload) head['Content-Length'] = payload.length
    const req = http.request({ host: SERVER, port: 9527, method, path, headers: head, localAddress: from, timeout, agent: false }, (res) => {
      const chunks = []
      res.on('data', (c) => chunks.push(c))
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks), ms: Date.now() - start }))
      res.on('error', (e) => resolve({ status: 0, error: e.message, ms: Date.now() - start }))
    })
    req.on('timeout', () => req.destroy(new Error('timeout')))
    req.on('error', (e) => resolve({ status: 0, error: e.message, ms: Date.now() - start }))
    if (!payload) return req.end()
    if (!pace) {
      req.end(payload)
      return
    }
    // pace: bytes per second, in 64 KiB steps
    let sent = 0
    const step = 64 * 1024
    const tick = () => {
      if (sent >= payload.length) return req.end()
      const piece = payload.subarray(sent, sent + step)
      sent += piece.length
      req.write(piece)
      setTimeout(tick, (piece.length / pace) * 1000)
    }
    tick()
  })
}

const stats = { connects: 0, open: 0, closed: 0, errors: 0 }
let flooding = true
function addr(i) {
  return `10.211.${1 + Math.floor(i / 250)}.${1 + (i % 250)}`
}
function trickler(from) {
  const s = net.connect({ host: SERVER, port: 9527, localAddress: from })
  let timer = null
  s.on('connect', () => {
    stats.connects++
    stats.open++
    s.write(`POST /pair HTTP/1.1\r\nHost: ${SERVER}:9527\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{`)
    timer = setInterval(() => s.write('"'), TRICKLE_MS)
  })
  s.on('error', () => {
    stats.errors++
  })
  s.on('close', () => {
    if (timer) {
      clearInterval(timer)
      stats.open--
      stats.closed++
    }
    s.destroy()
    if (flooding) setTimeout(() => trickler(from), 1000)
  })
}

async function pairNewPhone(n) {
  const code = (await invoke('generate_pairing_code')).value
  const r = await request('POST', '/pair', { from: `10.211.9.${10 + n}`, body: { code, device_name: `new ${n}`, device_id: `new-${n}` }, timeout: 20000 })
  return r
}

async function main() {
  await openBridge()
  const code = (await invoke('generate_pairing_code')).value
  const phone = '10.211.9.1'
  const paired = await request('POST', '/pair', { from: phone, body: { code, device_name: 'registered', device_id: 'phone-r' } })
  const session = JSON.parse(paired.body).data.token
  const reg = await request('POST', '/device/register', {
    from: phone,
    headers: { Authorization: `Bearer ${session}` },
    body: { device_id: 'phone-r', device_name: 'registered', device_type: 'android', device_ip: phone },
  })
  const deviceToken = JSON.parse(reg.body).device_token
  const exported = await request('POST', '/sync/database/export', { from: phone, headers: { Authorization: `Bearer ${session}` }, body: {} })
  const store = exported.body
  await request('POST', '/disconnect', { from: phone, headers: { Authorization: `Bearer ${session}` }, body: { device_id: 'phone-r' } })
  console.log(`[${now()}] setup: paired ${paired.status}, registered ${reg.status}, export ${exported.status} (${store.length} bytes), session ended`)

  if (MODE === 'slowpush') {
    for (let a = 0; a < ADDRESSES; a++) for (let i = 0; i < PER; i++) trickler(addr(a))
    await new Promise((r) => setTimeout(r, 5000))
    console.log(`[${now()}] flood: open ${stats.open}, connects ${stats.connects}`)
    const big = Buffer.alloc(48 * 1024 * 1024, 7)
    const r = await request('POST', '/sync/push/phone-r', {
      from: phone,
      headers: { 'X-Device-Token': deviceToken, 'Content-Type': 'application/octet-stream' },
      body: big,
      pace: 1024 * 1024,
      timeout: 120000,
    })
    console.log(`[${now()}] 48 MiB push at 1 MiB/s during the flood: ${r.status} ${r.body?.toString() ?? r.error} in ${r.ms} ms`)
    console.log(`[${now()}] flood: open ${stats.open}, connects ${stats.connects}`)
    process.exit(0)
  }

  for (let a = 0; a < ADDRESSES; a++) for (let i = 0; i < PER; i++) trickler(addr(a))
  const marks = [15, 45, 100]
  const monitor = setInterval(() => console.log(`[${now()}] flood: open ${stats.open}, connects ${stats.connects}, closed ${stats.closed}, errors ${stats.errors}`), 10000)
  for (const [n, at] of marks.entries()) {
    while (Date.now() - t0 < at * 1000) await new Promise((r) => setTimeout(r, 200))
    const p = await pairNewPhone(n)
    console.log(`[${now()}] new phone ${n} pairs: ${p.status} ${p.status ? '' : p.error} in ${p.ms} ms`)
    const push = await request('POST', '/sync/push/phone-r', {
      from: phone,
      headers: { 'X-Device-Token': deviceToken, 'Content-Type': 'application/octet-stream' },
      body: store,
      timeout: 30000,
    })
    console.log(`[${now()}] registered phone pushes (device token, session ended): ${push.status} ${push.body?.toString() ?? push.error} in ${push.ms} ms`)
    for (let i = 0; i < 50; i++) {
      const p2 = (await invoke('get_sync_progress')).value
      if (p2 && (p2.status === 'Completed' || p2.status === 'Failed')) {
        console.log(`[${now()}]   import: ${JSON.stringify(p2)}`)
        break
      }
      await new Promise((r) => setTimeout(r, 200))
    }
  }
  while (Date.now() - t0 < SECONDS * 1000) await new Promise((r) => setTimeout(r, 500))
  flooding = false
  clearInterval(monitor)
  console.log(`[${now()}] flood over: open ${stats.open}, connects ${stats.connects}, closed ${stats.closed}, errors ${stats.errors}`)
  process.exit(0)
}
main().catch((e) => {
  console.error(e)
  process.exit(1)
})
