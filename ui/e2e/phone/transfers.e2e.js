import { gunzipSync } from 'node:zlib'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, routeOf, seedBook } from '../support/app'
import { Phone, RIG_ADDRESS, readQr } from '../support/phone'

const baseUrl = inject('baseUrl')
const DEVICE = 'phone-transfer'

let browser
let page
let phone
let receiver
let dialogs
const pullChecks = []
const pullTriggers = []

beforeAll(async () => {
  if (!RIG_ADDRESS) return
  ;({ browser, page } = await openApp(baseUrl, {
    path: '/settings',
    clock: true,
    watch: (page) =>
      page.on('request', (r) => {
        if (r.url().includes(`/sync/pull-pending/${DEVICE}`)) pullChecks.push(r.url())
        if (r.url().includes(`/sync/trigger-pull/${DEVICE}`)) pullTriggers.push(r.url())
      }),
  }))
  page.setDefaultTimeout(10_000)
  dialogs = answerDialogs(page)
  phone = new Phone({ deviceId: DEVICE, deviceName: '传输手机' })
  receiver = await phone.startReceiver()
})
afterAll(async () => {
  await receiver?.close()
  if (page) await invoke(page, 'unpair_device', { deviceId: DEVICE }).catch(() => {})
  await browser?.close()
})

const dialogText = () => page.getByRole('dialog').locator('p').innerText()
const PULL_QUESTION = '将用手机上的数据替换本机的全部书籍和章节，本机数据会先备份。确定继续吗？'
const questions = () => dialogs.seen.filter((d) => d.type === 'confirm').map((d) => d.message)
const books = async () => (await invoke(page, 'get_books')).map((b) => b.title)

describe.skipIf(!RIG_ADDRESS)('the transfer centre with a paired phone', () => {
  it('lists the phone paired from the settings card with its address and no sync yet', async () => {
    // Paired from the settings card, so the page holds the session's token.
    await page.getByRole('button', { name: '配对设备' }).click()
    expect((await phone.pair(await readQr(page, '配对二维码'))).json?.success).toBe(true)
    expect((await phone.register()).json?.success).toBe(true)
    await expect.poll(() => page.locator('[data-test="sync-status"]').innerText()).toBe('已配对: 传输手机')
    await page.getByRole('button', { name: '前往传输中心' }).click()
    await expect.poll(() => routeOf(page)).toBe('/connected-devices')
    const card = page.locator('.devices__card', { hasText: '传输手机' })
    await expect.poll(() => card.innerText()).toContain(`IP: ${RIG_ADDRESS}`)
    expect(await card.innerText()).toContain('上次同步: 从未')
  })

  it('asks before a pull; a no sends nothing to the phone', async () => {
    dialogs.answers.confirm = false
    await page.getByRole('button', { name: '下载APP数据' }).click()
    await expect.poll(questions).toEqual([PULL_QUESTION])
    await page.clock.runFor(3000)
    expect(pullTriggers).toEqual([])
    expect(pullChecks).toEqual([])
    expect(await phone.pullPending()).toBe(false)
    expect(await page.getByRole('dialog').count()).toBe(0)
    dialogs.answers.confirm = true
  })

  it('stops asking whether the phone has pushed once the centre is left', async () => {
    await page.getByRole('button', { name: '下载APP数据' }).click()
    await expect.poll(dialogText).toMatch(/^等待APP推送数据\.\.\. \(\d+s\)\n请确保APP端已连接并打开同步功能$/)
    expect(await phone.pullPending()).toBe(true)
    await expect.poll(() => pullChecks.length).toBeGreaterThanOrEqual(2)

    await goTo(page, '/settings')
    await expect.poll(() => routeOf(page)).toBe('/settings')
    const asked = pullChecks.length
    await page.clock.runFor(5000)
    expect(pullChecks.length).toBe(asked)
    expect((await phone.clearPull()).json?.success).toBe(true)
    await goTo(page, '/connected-devices')
    await expect.poll(() => page.getByRole('button', { name: '下载APP数据' }).count()).toBe(1)
  })

  it('pulls the phone\'s database into the desktop', async () => {
    // The phone's database: the desktop's own with a book that the desktop then loses.
    const id = await seedBook(page, '手机书')
    const theirs = await phone.exportDatabase()
    await invoke(page, 'delete_book', { id })
    expect(await books()).not.toContain('手机书')

    const asked = questions().length
    await page.getByRole('button', { name: '下载APP数据' }).click()
    await expect.poll(dialogText).toContain('等待APP推送数据...')
    expect(questions().slice(asked)).toEqual([PULL_QUESTION])
    expect(await phone.waitForPullRequest()).toBe(true)
    expect((await phone.push(theirs)).json).toMatchObject({ success: true })
    await expect.poll(dialogText, { timeout: 15000 }).toBe('同步完成')
    expect(await page.locator('[data-test="transfer-bar"]').getAttribute('style')).toContain('width: 100%')
    expect(await books()).toContain('手机书')
    await page.getByRole('button', { name: '关闭' }).click()
    expect(await page.getByRole('dialog').count()).toBe(0)
  })

  it('pushes the desktop\'s database to the phone\'s receiver', async () => {
    await page.getByRole('button', { name: '上传数据到APP' }).click()
    const arrived = await receiver.next()
    expect(arrived.method).toBe('POST')
    expect(arrived.path).toBe('/sync/receive')
    expect(arrived.headers['x-device-token']).toBe(phone.token)
    expect(arrived.headers['x-device-id']).toBe(DEVICE)
    expect([...arrived.body.subarray(0, 2)]).toEqual([0x1f, 0x8b])
    expect(gunzipSync(arrived.body).subarray(0, 16).toString('latin1')).toBe('SQLite format 3\0')
    // While the phone has not answered, the dialog shows the halfway mark.
    await expect.poll(dialogText).toBe('上传中... 50%')
    arrived.answer(200, { success: true, message: '接收成功' })
    await expect.poll(dialogText).toBe('同步完成')
    const bar = page.locator('[data-test="transfer-bar"]')
    expect(await bar.getAttribute('class')).toContain('devices__fill--done')
    expect(await bar.getAttribute('style')).toContain('width: 100%')
    await page.getByRole('button', { name: '关闭' }).click()
  })

  it('says in Chinese why a push failed and to which address, when the phone\'s receiver is gone', async () => {
    await receiver.close()
    receiver = null
    await page.getByRole('button', { name: '上传数据到APP' }).click()
    await expect.poll(dialogText).toBe(`同步失败: 手机 ${RIG_ADDRESS} 拒绝了连接，请确认APP已打开同步功能`)
    expect(await page.locator('[data-test="transfer-bar"]').getAttribute('class')).toContain('devices__fill--failed')
    await page.getByRole('button', { name: '关闭' }).click()
  })
})
