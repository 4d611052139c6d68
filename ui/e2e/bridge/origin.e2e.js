import { describe, expect, inject, it } from 'vitest'
import { request } from 'node:http'

const baseUrl = inject('baseUrl')
const { port, hostname } = new URL(baseUrl)

// Raw requests, so that Host and Origin say what the test wants.
function ask(path, headers) {
  return new Promise((resolve, reject) => {
    const sent = Object.fromEntries(Object.entries(headers).filter(([, v]) => v !== undefined))
    const req = request({ host: hostname, port, path, headers: sent, setHost: false }, (res) => {
      res.resume()
      resolve(res.statusCode)
    })
    req.on('upgrade', (res, socket) => {
      socket.destroy()
      resolve(res.statusCode)
    })
    req.on('error', reject)
    req.end()
  })
}
const upgrade = (origin, host = `127.0.0.1:${port}`) =>
  ask('/__e2e/bridge', {
    Host: host,
    Origin: origin,
    Connection: 'Upgrade',
    Upgrade: 'websocket',
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
  })

describe('the rig answers only its own origin', () => {
  it('serves only requests addressed to itself', async () => {
    expect(await ask('/index.html', { Host: `127.0.0.1:${port}` })).toBe(200)
    expect(await ask('/index.html', { Host: `localhost:${port}` })).toBe(200)
    expect(await ask('/index.html', { Host: `rebound.invalid:${port}` })).toBe(403)
    expect(await ask('/__e2e/bridge.js', { Host: 'rebound.invalid' })).toBe(403)
  })

  it('opens the bridge only for pages of its own origin', async () => {
    expect(await upgrade(`http://127.0.0.1:${port}`)).toBe(101)
    expect(await upgrade('http://elsewhere.invalid')).toBe(403)
    expect(await upgrade('null')).toBe(403)
    expect(await upgrade(undefined)).toBe(403)
    expect(await upgrade(`http://localhost:${port}`)).toBe(403)
  })
})
