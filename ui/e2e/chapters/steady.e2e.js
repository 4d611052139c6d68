// A long chapter keeps still under the writer's eyes: its height does not change while it is
// scrolled through, and a block command on a paragraph in view leaves that paragraph where it
// was on the screen.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
const COUNT = 1500
let browser
let page
let bookId
let chapterId

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  answerDialogs(page, { confirm: true })
  bookId = await seedBook(page, '稳稳之书')
  const content = Array.from({ length: COUNT }, (_, i) => `<p>第${i}段，夜色渐浓，风从山口吹来。</p>`).join('')
  chapterId = Number(await invoke(page, 'create_chapter', { bookId, title: '长章', content, chapterIndex: 1 }))
})
afterAll(async () => {
  await browser?.close()
})

// The chapter's scrolling box, its height, and moving it to a fraction of its height.
const scroller = () =>
  page.evaluateHandle(() => {
    let box = document.querySelector('.ink-editor-content')
    while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement
    return box ?? document.scrollingElement
  })
const frames = (n) =>
  page.evaluate((n) => new Promise((done) => {
    const step = (k) => (k ? requestAnimationFrame(() => step(k - 1)) : done())
    step(n)
  }), n)

describe('a long chapter held still', () => {
  it('keeps its height while scrolled through, and a heading made in view stays in place', async () => {
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    // The editor is there and holds the whole chapter (before the screen has read the chapter
    // there is no editor, and nothing loading either).
    await expect.poll(() => page.locator('.ink-editor:not([data-loading]) .ink-editor-content').count(), { timeout: 20000 }).toBe(1)
    const box = await scroller()
    const height = () => box.evaluate((b) => b.scrollHeight)
    const to = (fraction) => box.evaluate((b, f) => (b.scrollTop = (b.scrollHeight - b.clientHeight) * f), fraction)
    await to(0.5)
    await frames(3)
    const first = await height()
    for (const fraction of [0.3, 0.7, 0.1, 0.9, 0.5]) {
      await to(fraction)
      await frames(3)
      expect(await height()).toBe(first)
    }
    // The paragraph in the middle of the view: clicked, made a heading.
    const index = await page.evaluate(() => {
      const at = document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.ink-editor-content > p')
      return at ? [...at.parentElement.children].indexOf(at) : -1
    })
    expect(index).toBeGreaterThan(100)
    const block = page.locator('.ink-editor-content > *').nth(index)
    const before = (await block.boundingBox()).y
    await block.click()
    await page.keyboard.press('Control+Alt+2')
    await expect.poll(() => page.locator('.ink-editor-content > h2').count()).toBe(1)
    await frames(3)
    const after = (await page.locator('.ink-editor-content > h2').boundingBox()).y
    // A heading's own space above it (1.5 em) and nothing more.
    expect(Math.abs(after - before)).toBeLessThan(40)
  })
})
