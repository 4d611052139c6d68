import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, invoke, openApp } from '../support/app'
import { Phone, RIG_ADDRESS, parsePayload, readQr, watchConsole } from '../support/phone'
import { PAIRING_POLL_MS } from '../../timings'

const baseUrl = inject('baseUrl')

let browser
let page
let consoleLines
beforeAll(async () => {
  if (!RIG_ADDRESS) return
  ;({ browser, page } = await openApp(baseUrl, {
    path: '/settings',
    clock: true,
    watch: (page) => (consoleLines = watchConsole(page)),
  }))
  page.setDefaultTimeout(10_000)
})
afterAll(async () => {
  await browser?.close()
})

const statusLine = () => page.locator('[data-test="sync-status"]').innerText()

describe.skipIf(!RIG_ADDRESS)('the settings screen\'s pairing card', () => {
  it('shows the phone paired within one watch tick, and unpairing ends the phone\'s session', async () => {
    const dialogs = answerDialogs(page)
    await expect.poll(statusLine).toBe('未配对')
    await page.getByRole('button', { name: '配对设备' }).click()
    const payload = await readQr(page, '配对二维码')
    expect(parsePayload(payload)?.address).toBe(RIG_ADDRESS)
    expect(await statusLine()).toBe('正在配对...')
    await expect.poll(() => page.getByText(`本机IP：${RIG_ADDRESS}`).count()).toBe(1)

    // Held clock: the watch looks for the phone only when the clock moves.
    const now = await page.evaluate(() => Date.now())
    await page.clock.pauseAt(now + 3000)
    const phone = new Phone({ deviceId: 'phone-settings', deviceName: '设置页手机' })
    expect((await phone.pair(payload)).json?.success).toBe(true)
    await page.clock.runFor(PAIRING_POLL_MS)
    await expect.poll(statusLine).toBe('已配对: 设置页手机')
    const line = page.locator('[data-test="paired-device"]')
    await expect.poll(() => line.innerText()).toMatch(/^设置页手机\s+Android • \d{4}\/\d{1,2}\/\d{1,2}$/)
    await page.clock.resume()
    expect((await phone.progress()).status).toBe(200)

    await page.getByRole('button', { name: '解除配对' }).click()
    await expect.poll(statusLine).toBe('未配对')
    expect(dialogs.seen).toEqual([{ type: 'confirm', message: '确定要解除与 设置页手机 的配对吗？' }])
    expect(await invoke(page, 'get_paired_device')).toBeNull()
    const refused = await phone.progress()
    expect(refused.status).toBe(401)
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('sync')))).toEqual({
      pairingStatus: 'Idle',
      pairedDevice: null,
      syncUrl: '',
    })
    const everything = JSON.stringify(await page.evaluate(() => ({ ...localStorage }))) + consoleLines.join('\n')
    expect(everything).not.toContain(parsePayload(payload).code)
    expect(everything).not.toContain(phone.token)
  })
})
