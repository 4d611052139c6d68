// Debian's Chromium through playwright-core, never a downloaded browser, with a fresh profile
// and the rig's bridge installed before the page's own scripts.
import { chromium } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

const FIXED_PORTS_HTTP = /^http:\/\/(localhost|127\.0\.0\.1|\[::1\]):952[789]\//
const FIXED_PORTS_WS = /^ws:\/\/(localhost|127\.0\.0\.1|\[::1\]):952[789]\//

export async function openBrowser(baseUrl) {
  const profile = mkdtempSync(join(tmpdir(), 'penlark-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.PENLARK_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ARGS,
  })
  const bridge = await (await fetch(new URL('/__e2e/bridge.js', baseUrl))).text()
  await context.addInitScript({ content: bridge })
  // Outside the phone group's own network namespace the desktop's fixed ports belong to
  // whatever else runs on this machine: the page never reaches them there.
  if (!process.env.PENLARK_E2E_ADDRESS) {
    await context.route(FIXED_PORTS_HTTP, (route) => route.abort('connectionrefused'))
    await context.routeWebSocket(FIXED_PORTS_WS, (socket) => socket.close())
  }
  return {
    context,
    async newPage() {
      const page = await context.newPage()
      page.on('pageerror', (e) => console.error('[page error]', e.message))
      return page
    },
    async close() {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}
