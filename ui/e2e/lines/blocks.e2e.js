// Caret travel between paragraphs of lines and the blocks beside them: off a paragraph's first or
// last line the browser's own move goes on, and a page goes on past a paragraph's edge, as over
// the browser's plain drawing of the same chapter (e2e/support/caretPlaces.js has the chapter
// and the rows of keys, which the window test presses too).
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, seedBook } from '../support/app'
import { pressIn as pressKeysIn } from '../support/caretKeys'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
})
afterAll(async () => {
  await browser?.close()
})

const pressIn = (root, at, keys) => pressKeysIn(page, root, at, keys)

describe('caret travel across blocks', () => {
  it('lands where the plain drawing does, row after row', async () => {
    const bookId = await seedBook(page, '块间之书')
    await page.addScriptTag({ path: fileURLToPath(new URL('../support/caretPlaces.js', import.meta.url)) })
    const html = await page.evaluate(() => window.caretPlaces.blocksChapter)
    const id = Number(await invoke(page, 'create_chapter', { bookId, title: '块', content: html, chapterIndex: 1 }))
    await goTo(page, `/writing/chapter/${bookId}/${id}`)
    await expect.poll(() => page.locator('.chapter-edit .ink-editor-content').innerText()).toContain('末段')
    await page.locator('.chapter-edit .ink-editor:not([data-loading])').waitFor()
    // The route keeps the page: the script added above is still there.
    await page.evaluate((html) => window.caretPlaces.installBare(html), html)
    const rows = await page.evaluate(() => window.caretPlaces.blockRows)
    expect(rows.length).toBe(21)
    const landed = []
    for (const [name, at, keys] of rows) {
      const ours = await pressIn('.chapter-edit .ProseMirror', at, keys)
      const bare = await pressIn('#bare', at, keys)
      landed.push({ name, ours, bare })
    }
    expect(landed.filter((r) => JSON.stringify(r.ours) !== JSON.stringify(r.bare))).toEqual([])
    // Each row moved the caret somewhere (a row that stays put proves nothing).
    expect(landed.filter((r) => r.bare.head === rows.find(([n]) => n === r.name)[1])).toEqual([])
  })
})
