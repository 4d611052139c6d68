import { afterEach, describe, expect, inject, it } from 'vitest'
import { invoke, openApp, recordCommands, routeOf } from '../support/app'
import { Phone, RIG_ADDRESS, parsePayload, readQr, watchConsole } from '../support/phone'

const baseUrl = inject('baseUrl')
if (!RIG_ADDRESS) console.warn('[phone] skipped: run through scripts/test.d/ui.sh, which makes the network namespace')

// A countdown just started at four minutes (a second may pass before the look).
const FRESH_COUNTDOWN = /^配对码将在 (4:00|3:5\d) 后过期$/
const PHONE_USER = { id: 7, nickname: '手机作家', avatar: 'https://img.example/7.png', gender: 1, status: 1 }

let opened = null
afterEach(async () => {
  if (!opened) return
  // The phone's pairing sessions end with the story; the next one starts unpaired.
  for (const deviceId of opened.devices) await invoke(opened.page, 'unpair_device', { deviceId }).catch(() => {})
  await opened.browser.close()
  opened = null
})

async function openSignIn(devices) {
  let commands = null
  let consoleLines = null
  const { browser, page } = await openApp(baseUrl, {
    signedIn: false,
    path: '/login',
    clock: true,
    watch: (page) => {
      commands = recordCommands(page)
      consoleLines = watchConsole(page)
    },
  })
  page.setDefaultTimeout(10_000)
  opened = { browser, page, devices }
  return { page, commands, consoleLines }
}

describe.skipIf(!RIG_ADDRESS)('signing in by scanning the desktop with the phone', () => {
  it('pairs and signs in through the QR code and keeps only the user\'s public members', async () => {
    const { page, consoleLines } = await openSignIn(['phone-signin'])
    const payload = await readQr(page, '二维码')
    const scanned = parsePayload(payload)
    expect(scanned?.address).toBe(RIG_ADDRESS)
    expect(scanned.code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/)
    expect(payload).toBe(`DESKTOP:${RIG_ADDRESS}:${scanned.code}`)
    await expect.poll(() => page.getByText(FRESH_COUNTDOWN).count()).toBe(1)

    const phone = new Phone({ deviceId: 'phone-signin', deviceName: '作家的手机' })
    const paired = await phone.pair(payload)
    expect(paired.json).toMatchObject({ success: true, data: { desktop_name: RIG_ADDRESS } })
    expect((await phone.login(PHONE_USER)).json).toEqual({ success: true })

    await expect.poll(() => routeOf(page)).toBe('/home')
    const stored = await page.evaluate(() => ({ ...localStorage }))
    expect(stored.isAuthenticated).toBe('true')
    expect(JSON.parse(stored.userInfo)).toEqual({ id: 7, nickname: '手机作家', avatar: 'https://img.example/7.png' })
    const everything = JSON.stringify(stored) + consoleLines.join('\n')
    expect(everything).not.toContain(scanned.code)
    expect(everything).not.toContain(phone.token)

    // The desktop keeps the phone's user natively too, and forgets it on signing out.
    const kept = await invoke(page, 'get_stored_user')
    expect(kept).toMatchObject({ id: 7, nickname: '手机作家', device_info: { device_id: 'phone-signin' } })
    await page.getByRole('button', { name: '退出登录' }).click()
    await expect.poll(() => routeOf(page)).toBe('/login')
    await expect.poll(() => invoke(page, 'get_stored_user')).toBeNull()
  })

  it('lets the code expire on the clock while it still waits, and renews it on a click', async () => {
    const { page, commands } = await openSignIn(['phone-renew'])
    const first = parsePayload(await readQr(page, '二维码'))
    // Every one-second tick runs, as on a real clock.
    await page.clock.runFor(240_000)
    await expect.poll(() => page.getByText('配对码已过期，请点击二维码刷新').count()).toBe(1)
    // The line changed; the checks for the phone go on.
    const checks = () => commands.filter((c) => c.cmd === 'check_pairing_status').length
    const before = checks()
    await page.clock.runFor(4000)
    await expect.poll(checks).toBeGreaterThan(before)

    await page.getByTitle('点击刷新二维码').click()
    await expect.poll(async () => parsePayload(await readQr(page, '二维码'))?.code).not.toBe(first.code)
    const renewed = await readQr(page, '二维码')
    await expect.poll(() => page.getByText(FRESH_COUNTDOWN).count()).toBe(1)

    const phone = new Phone({ deviceId: 'phone-renew', deviceName: '另一部手机' })
    const refused = await phone.pair(`DESKTOP:${RIG_ADDRESS}:${first.code}`)
    expect(refused.status).toBe(400)
    expect(refused.json).toEqual({ success: false, error: '配对码无效' })
    expect((await phone.pair(renewed)).json?.success).toBe(true)
    expect((await phone.login(PHONE_USER)).json).toEqual({ success: true })
    await expect.poll(() => routeOf(page)).toBe('/home')
  })
})
