import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { invoke, openApp, routeOf } from '../support/app'
import { Phone, RIG_ADDRESS } from '../support/phone'

const baseUrl = inject('baseUrl')
const DEVICE = 'phone-typed-code'

let browser
let page
beforeAll(async () => {
  if (!RIG_ADDRESS) return
  ;({ browser, page } = await openApp(baseUrl, { path: '/sync-pairing' }))
  page.setDefaultTimeout(10_000)
})
afterAll(async () => {
  if (page) await invoke(page, 'unpair_device', { deviceId: DEVICE }).catch(() => {})
  await browser?.close()
})

describe.skipIf(!RIG_ADDRESS)('the pairing screen', () => {
  it('shows a code that the phone types in, then moves to the transfer centre listing the phone', async () => {
    const shown = page.locator('[data-test="pairing-code"]')
    await expect.poll(() => shown.innerText()).toMatch(/^[A-HJ-NP-Z2-9]{2} [A-HJ-NP-Z2-9]{2} [A-HJ-NP-Z2-9]{2}$/)
    expect(await page.getByText(/^0[45]:\d\d后过期$/).count()).toBe(1)
    const code = (await shown.innerText()).replaceAll(' ', '')
    const phone = new Phone({ deviceId: DEVICE, deviceName: '输码手机' })
    expect((await phone.pair(`DESKTOP:${RIG_ADDRESS}:${code}`)).json?.success).toBe(true)
    await expect.poll(() => routeOf(page), { timeout: 10_000 }).toBe('/connected-devices')
    await expect.poll(() => page.locator('.devices__card', { hasText: '输码手机' }).count()).toBe(1)
  })
})
