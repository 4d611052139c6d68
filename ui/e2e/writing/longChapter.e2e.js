// A long chapter on the writing screen: opened from the chapter list it is drawn in parts and
// then there whole, a line per block, reading, selecting and copying as the text itself; a
// continuation streamed after an editor chapter keeps every chunk, in order.
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest'
import { goTo, routeOf, seedBook } from '../support/app'
import { setScript } from '../support/service'
import { chatScript, eventually, openSignedIn, openWriting, seedChapter, startWriting, writingText } from '../support/writing'
import { countWords } from '../../utils/countWords'

// The status bar's count as it shows it.
const wordsShown = (text) => `${countWords(text).toLocaleString('en-US')} 字`

const baseUrl = inject('baseUrl')
const LINES = 3000
const line = (n) => `第${n}行，夜色渐浓，林舟 walks on。`
let browser
let page

beforeEach(async () => {
  ;({ browser, page } = await openSignedIn(baseUrl))
})
afterEach(async () => {
  await browser?.close()
})

async function openFromList(bookId, title) {
  await goTo(page, `/writing/chapters/${bookId}`)
  await page.getByRole('article', { name: title }).click()
  await eventually(() => routeOf(page)).toBe('/writing')
}

// What the box gives when selected whole, beside the same text in one text node in the same
// place (how the screen drew it before), with both heights.
const selectedBesideOneNode = (text) =>
  writingText(page).evaluate((box, value) => {
    const select = (el) => {
      getSelection().selectAllChildren(el)
      return getSelection().toString()
    }
    const one = document.createElement('div')
    const style = getComputedStyle(box)
    for (const name of ['white-space', 'word-break', 'font-family', 'font-size', 'line-height', 'color'])
      one.style.setProperty(name, style.getPropertyValue(name))
    one.textContent = value
    box.after(one)
    const result = { box: select(box), one: select(one), boxHeight: box.offsetHeight, oneHeight: one.offsetHeight }
    one.remove()
    return result
  }, text)

describe('a long plain chapter', () => {
  it('opens from the chapter list in parts, then whole, a block per line, and copies as its text', async () => {
    const bookId = await seedBook(page, '长夜')
    const content = Array.from({ length: LINES }, (_, i) => line(i + 1)).join('\n')
    await seedChapter(page, bookId, '长章', content, 1)
    await openFromList(bookId, '长章')
    await eventually(() => page.getByText(line(1), { exact: true }).isVisible()).toBe(true)
    const lines = writingText(page).locator('.chapter-text__line')
    await eventually(() => lines.count()).toBe(LINES)
    expect(await writingText(page).textContent()).toBe(content)
    const words = page.locator('[data-test="status-words"]')
    await eventually(() => words.textContent()).toContain(wordsShown(content))
    // The last line is in the page and comes into view when scrolled to.
    await lines.last().scrollIntoViewIfNeeded()
    await eventually(() => page.getByText(line(LINES), { exact: true }).isVisible()).toBe(true)
    const { box, one } = await selectedBesideOneNode(content)
    expect(box).toBe(one)
    expect(box.split('\n')).toHaveLength(LINES)
  })

  it.each([
    ['ends in a line feed', '一行\n二行\n'],
    ['ends in two', '一行\n二行\n\n'],
    ['has empty lines inside', '一行\n\n\n二行'],
    ['is one line', '一行'],
  ])('takes the room and copies as the same text in one node when it %s', async (_, content) => {
    const bookId = await seedBook(page, '短章')
    await seedChapter(page, bookId, '短', content, 1)
    await openFromList(bookId, '短')
    await eventually(() => writingText(page).textContent()).toBe(content)
    const measured = await selectedBesideOneNode(content)
    expect(measured.box).toBe(measured.one)
    expect(measured.boxHeight).toBe(measured.oneHeight)
  })
})

describe('a continuation streamed onto the screen', () => {
  // Chunks that end inside a line, after a carriage return, and inside a pair of characters.
  const CHUNKS = ['夜色', '渐浓，\n林舟', '拔剑。\r', '\n白霜 &', 'amp; 张三', '\n\n😀', '完。']
  const STREAMED = CHUNKS.join('')

  it('after a long editor chapter keeps every chunk in order, as new paragraphs', async () => {
    const bookId = await seedBook(page, '续写')
    const paragraphs = Array.from({ length: 800 }, (_, i) => `<p>${line(i + 1)}</p>`)
    await seedChapter(page, bookId, '旧章', paragraphs.join(''), 1)
    await setScript(baseUrl, chatScript({ continuation: { chunks: CHUNKS, betweenMs: 20 } }))
    await openFromList(bookId, '旧章')
    await eventually(() => writingText(page).locator('p').count()).toBe(800)
    await startWriting(page)
    await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)
    const shown = writingText(page).locator('p')
    await eventually(() => shown.count()).toBe(804)
    const added = await Promise.all([800, 801, 802, 803].map((i) => shown.nth(i).textContent()))
    expect(added).toEqual(['夜色渐浓，', '林舟拔剑。', '白霜 &amp; 张三', '😀完。'])
    const plain = [...paragraphs.map((_, i) => line(i + 1)), '夜色渐浓，', '林舟拔剑。', '白霜 &amp; 张三', '😀完。'].join('\n')
    await eventually(() => page.locator('[data-test="status-words"]').textContent()).toContain(wordsShown(plain))
  })

  it('on an empty screen shows every chunk, line by line', async () => {
    const bookId = await seedBook(page, '新章')
    await setScript(baseUrl, chatScript({ opening: { chunks: CHUNKS, betweenMs: 20 } }))
    await openWriting(page, bookId)
    await startWriting(page)
    await eventually(() => writingText(page).textContent()).toBe(STREAMED)
    await eventually(() => page.locator('[data-test="status-words"]').textContent()).toContain(wordsShown(STREAMED))
  })
})

describe('an editor chapter\'s headings', () => {
  const sizes = () =>
    writingText(page).evaluate((box) => {
      const size = (el) => Number.parseFloat(getComputedStyle(el).fontSize)
      const text = size(box.querySelector('p:not([role="heading"])'))
      return [...box.querySelectorAll('[role="heading"]')].map((h) => Math.round((size(h) / text) * 100) / 100)
    })

  it('are drawn at the chapter editor\'s sizes in both themes', async () => {
    const bookId = await seedBook(page, '题书')
    await seedChapter(page, bookId, '题章', '<h1>一</h1><h2>二</h2><h3>三</h3><h4>四</h4><p>文</p>', 1)
    await openFromList(bookId, '题章')
    await eventually(() => writingText(page).locator('[role="heading"]').count()).toBe(4)
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'))
    const first = await theme()
    expect(await sizes()).toEqual([1.75, 1.5, 1.25, 1.13])
    await page.keyboard.press('Control+Comma')
    await eventually(theme).not.toBe(first)
    expect(await sizes()).toEqual([1.75, 1.5, 1.25, 1.13])
  })
})
