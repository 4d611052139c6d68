// A long chapter typed into while its rest is still coming in: a click and keys near its top go
// on without waiting for the rest, and the chapter saved is the one the same keys make in the
// whole chapter. The page's processor is slowed so that the rest is still coming when the
// writer starts.
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let bookId

const LINES = Array.from({ length: 12000 }, (_, i) => `第${String(i).padStart(5, '0')}行，写一些字`)
const HTML = `<p>${LINES.join('<br>')}</p>`

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(60000)
  bookId = await seedBook(page, '来着的一章')
})
afterAll(async () => {
  await browser?.close()
})

const loading = () => page.locator('.chapter-edit .ink-editor[data-loading]').count()

describe('a long chapter still coming in', () => {
  it('takes a click and keys near its top at once, and saves the chapter those keys make', async () => {
    const chapterId = Number(await invoke(page, 'create_chapter', { bookId, title: '长', content: HTML, chapterIndex: 1 }))
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 })
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await page.waitForFunction(() => document.querySelector('.chapter-edit .ink-editor-content')?.textContent.includes('第00010行'))
    // Whether the rest was still coming as each key reached the page.
    await page.evaluate(() => {
      window.__keysWhileLoading = []
      document.addEventListener('keydown', () => window.__keysWhileLoading.push(Boolean(document.querySelector('.chapter-edit .ink-editor[data-loading]'))), true)
    })
    // A click on the text of line 10, then to its end, two characters, down a line (to its end:
    // the lines are alike), one more, a line break and one more.
    await page.addScriptTag({ path: fileURLToPath(new URL('../support/caretPlaces.js', import.meta.url)) })
    const point = await page.evaluate(() => window.caretPlaces.textBox(document.querySelector('.chapter-edit .ink-editor-content'), '第00010行'))
    expect(point).not.toBe(null)
    expect(await loading()).toBe(1)
    await page.mouse.click(point.x, point.y)
    await page.keyboard.press('End')
    await page.keyboard.type('甲乙')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.type('丙')
    await page.keyboard.press('Enter')
    await page.keyboard.type('丁')
    const whileLoading = await page.evaluate(() => window.__keysWhileLoading)
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 })
    // The first keys came before the rest: they were not held for it.
    expect(whileLoading[0]).toBe(true)
    await expect.poll(loading, { timeout: 60000 }).toBe(0)
    await page.getByRole('button', { name: '保存', exact: true }).click()
    const lines = [...LINES]
    lines[10] += '甲乙'
    lines[11] += '丙<br>丁'
    const expected = `<p>${lines.join('<br>')}</p>`
    await expect.poll(async () => (await invoke(page, 'get_chapter', { id: chapterId })).content, { timeout: 30000 }).toBe(expected)
  })
})
