// Composition and copy over line boxes, and a chapter of many paragraphs, most far from the
// view: selections to both ends and copies over them hold every block.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let bookId

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  bookId = await seedBook(page, '远块之书')
})
afterAll(async () => {
  await browser?.close()
})

const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
const stored = async (id) => (await invoke(page, 'get_chapter', { id })).content
const save = () => page.getByRole('button', { name: '保存', exact: true }).click()

async function open(title, content, index) {
  const id = Number(await invoke(page, 'create_chapter', { bookId, title, content, chapterIndex: index }))
  await goTo(page, `/writing/chapter/${bookId}/${id}`)
  await expect.poll(() => page.locator('.chapter-edit .ink-editor-content').textContent()).toMatch(/尾$/)
  // The whole chapter, not the first screens with the rest still coming in.
  await page.locator('.chapter-edit .ink-editor:not([data-loading])').waitFor()
  // Each copy the page makes, as the editor put it on the clipboard.
  await page.evaluate(() => {
    window.__copied = []
    document.addEventListener('copy', (e) =>
      window.__copied.push({ text: e.clipboardData.getData('text/plain'), html: e.clipboardData.getData('text/html') }),
    )
  })
  return id
}
const lastCopy = () => page.evaluate(() => window.__copied.at(-1))

// The caret after the `n`th character of the text of the editor's block `block`.
async function caretAt(block, n) {
  await page.evaluate(
    ([block, n]) => {
      const root = document.querySelector('.chapter-edit .ProseMirror')
      const walker = document.createTreeWalker(root.children[block], NodeFilter.SHOW_TEXT)
      let left = n
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        if (left <= t.data.length) {
          root.focus()
          getSelection().collapse(t, left)
          return
        }
        left -= t.data.length
      }
      throw new Error('no such character')
    },
    [block, n],
  )
  await frames()
}

// IME input through the browser's own composition: composing text, then committing it.
async function compose(text) {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Input.imeSetComposition', { text: 'jiang', selectionStart: 5, selectionEnd: 5 })
  await frames()
  await cdp.send('Input.insertText', { text })
  await frames()
  await cdp.detach()
}

describe('composition and copy over line boxes', () => {
  let id
  it('composes at the start of a line and in an empty line', async () => {
    id = await open('组字', '<p>首行<br>次行<br><br>尾</p>', 1)
    await caretAt(0, 2)
    await page.keyboard.press('ArrowRight')
    await frames()
    await compose('江')
    await save()
    await expect.poll(() => stored(id)).toBe('<p>首行<br>江次行<br><br>尾</p>')
    await caretAt(0, 5)
    await page.keyboard.press('ArrowRight')
    await frames()
    await compose('风')
    await save()
    await expect.poll(() => stored(id)).toBe('<p>首行<br>江次行<br>风<br>尾</p>')
    // The once empty line has text now: its break is a line box's end.
    expect(await page.locator('.chapter-edit .ink-line-end').count()).toBe(3)
  })

  it('keeps a line whose text is deleted as an empty line, drawn as tall as before', async () => {
    const height = () => page.locator('.chapter-edit .ProseMirror > p').evaluate((p) => p.getBoundingClientRect().height)
    const before = await height()
    await caretAt(0, 6)
    await page.keyboard.press('Backspace')
    await frames()
    expect(await page.locator('.chapter-edit .ink-line-end').count()).toBe(2)
    expect(await height()).toBe(before)
    await page.keyboard.press('ArrowUp')
    await frames()
    await page.keyboard.press('ArrowDown')
    await frames()
    await page.keyboard.type('雨')
    await save()
    await expect.poll(() => stored(id)).toBe('<p>首行<br>江次行<br>雨<br>尾</p>')
  })

  it('copies lines selected with Shift and the arrows as lines', async () => {
    await caretAt(0, 1)
    for (const k of ['Shift+ArrowDown', 'Shift+ArrowDown']) {
      await page.keyboard.press(k)
      await frames()
    }
    await page.keyboard.press('Control+c')
    await expect.poll(lastCopy).toMatchObject({ text: '行\n江次行\n雨' })
    expect((await lastCopy()).html).toContain('行<br>江次行<br>雨')
  })

  it('joins lines with Backspace at a line\'s start and Delete at its end', async () => {
    await caretAt(0, 2)
    await page.keyboard.press('ArrowRight')
    await frames()
    await page.keyboard.press('Backspace')
    await frames()
    await caretAt(0, 6)
    await page.keyboard.press('Delete')
    await frames()
    await page.keyboard.type('甲')
    await save()
    await expect.poll(() => stored(id)).toBe('<p>首行江次行<br>雨甲尾</p>')
    expect(await page.locator('.chapter-edit .ink-line-end').count()).toBe(1)
  })
})

describe('a chapter of many paragraphs', () => {
  const COUNT = 400
  const blocks = Array.from({ length: COUNT }, (_, i) => `<p>第${i + 1}段，写一些字。</p>`)
  let id
  it('keeps the scroll bar where it was as the writer scrolls through the chapter', async () => {
    id = await open('远块', blocks.join('') + '<p>尾</p>', 2)
    const heights = await page.evaluate(async () => {
      let scroller = document.querySelector('.chapter-edit .ProseMirror')
      while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      const seen = [scroller.scrollHeight]
      for (const at of [0.25, 0.5, 0.75, 1, 0]) {
        scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * at
        await frames()
        seen.push(scroller.scrollHeight)
      }
      return seen
    })
    for (const h of heights) expect(Math.abs(h - heights[0])).toBeLessThan(heights[0] * 0.01)
  })

  it('selects from the middle to the very end and copies every block', async () => {
    await caretAt(200, 3)
    await page.keyboard.press('Shift+Control+End')
    await frames()
    await page.keyboard.press('Control+c')
    const copied = await lastCopy()
    const lines = copied.text.split(/\n+/)
    expect(lines[0]).toBe('1段，写一些字。')
    expect(lines.at(-2)).toBe(`第${COUNT}段，写一些字。`)
    expect(lines.at(-1)).toBe('尾')
    expect(lines).toHaveLength(COUNT - 200 + 1)
  })

  it('selects from the middle to the very start, and typing replaces exactly that', async () => {
    await caretAt(200, 3)
    await page.keyboard.press('Shift+Control+Home')
    await frames()
    await page.keyboard.press('Control+c')
    const lines = (await lastCopy()).text.split(/\n+/)
    expect(lines[0]).toBe('第1段，写一些字。')
    expect(lines.at(-1)).toBe('第20')
    expect(lines).toHaveLength(201)
    await page.keyboard.type('甲')
    await save()
    await expect.poll(() => stored(id)).toBe(`<p>甲1段，写一些字。</p>${blocks.slice(201).join('')}<p>尾</p>`)
  })
})
