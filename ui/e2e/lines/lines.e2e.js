// A paragraph of lines drawn a block box per line: the caret travels, selects, composes and
// copies as over the browser's own drawing of the same text. Each motion is pressed in the
// chapter editor and in a bare editable copy of the text beside it (the browser's plain
// drawing, same width and type: e2e/support/caretPlaces.js), and both must land on the same
// place.
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, seedBook } from '../support/app'
import { frames as framesOf, pressIn as pressKeysIn } from '../support/caretKeys'

const baseUrl = inject('baseUrl')
let browser
let page
let bookId

// Lines of different lengths (one wraps), empty lines (two together, one first), marks and a
// link across a break, and a trailing break.
const LINES = [
  '',
  '第一行短',
  '第二行要长一些，写到这里还没有完，再多写几个字看看光标会落在哪里才对',
  '',
  '',
  '<strong>粗体起<br>粗体止</strong>一行',
  '<a href="https://example.com/">链接<br>跨行</a>后文',
  '短',
  '这一行写得非常非常长，长到一定会在编辑区里折成好几行才行：江水东流，日夜不停，岸上的人来来往往，船上的人起起落落，风从上游吹过来，带着雨的味道，吹过了一片又一片的田野和村庄。',
  '倒数第二行',
  '末行',
  '',
]
const HTML = `<p>${LINES.join('<br>')}</p>`

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  bookId = await seedBook(page, '行之书')
})
afterAll(async () => {
  await browser?.close()
})

const editorArea = () => page.locator('.chapter-edit .ink-editor-content')

async function installBare() {
  await page.addScriptTag({ path: fileURLToPath(new URL('../support/caretPlaces.js', import.meta.url)) })
  await page.evaluate((html) => window.caretPlaces.installBare(html), HTML)
}

const frames = () => framesOf(page)
const pressIn = (root, at, keys) => pressKeysIn(page, root, at, keys)
const EDITOR = '.chapter-edit .ProseMirror'
const BARE = '#bare'
// The same keys from the same place in both; the places they reach.
async function both(at, keys) {
  return { ours: await pressIn(EDITOR, at, keys), bare: await pressIn(BARE, at, keys) }
}

let chapterId
describe('a paragraph of lines', () => {
  it('is drawn a block box per line with text, its saved HTML unchanged', async () => {
    chapterId = Number(await invoke(page, 'create_chapter', { bookId, title: '行', content: HTML, chapterIndex: 1 }))
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await expect.poll(() => editorArea().innerText()).toContain('末行')
    // Breaks after a line with text: 第一行短, 第二行…, 粗体起, 粗体止一行, 链接, 跨行后文, 短, 这一行…, 倒数第二行, 末行.
    expect(await page.locator('.chapter-edit .ink-line-end').count()).toBe(10)
    expect(await page.locator('.chapter-edit .ProseMirror p > br:not(.ProseMirror-trailingBreak)').count()).toBe(3)
    const display = await page.locator('.chapter-edit .ink-line-end').first().evaluate((n) => getComputedStyle(n).display)
    expect(display).toBe('block')
    await installBare()
  })

  // [from, keys]: each row a start (characters and breaks from the paragraph's start) and keys.
  const ROWS = [
    ['down from the first, empty line, through every line', 0, Array(14).fill('ArrowDown')],
    ['up from the end to the start', 0, ['Control+End', ...Array(14).fill('ArrowUp')]],
    ['down keeping the column over short and empty lines', 20, Array(6).fill('ArrowDown')],
    ['down into and up out of a wrapped line', 60, ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp']],
    ['down and up across marks and a link', 45, ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowDown', 'ArrowDown']],
    ['Home and End on a line', 50, ['End', 'Home', 'ArrowDown', 'End']],
    ['End and Home on a wrapped line', 90, ['End', 'ArrowLeft', 'Home', 'ArrowRight']],
    ['word moves over line ends', 1, ['Control+ArrowRight', 'Control+ArrowRight', 'Control+ArrowRight', 'Control+ArrowLeft']],
    ['left and right over breaks and empty lines', 4, Array(5).fill('ArrowRight').concat(Array(3).fill('ArrowLeft'))],
    ['Shift with down and up', 5, ['Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowUp']],
    ['Shift with End and Home', 44, ['Shift+End', 'Shift+ArrowDown', 'Shift+Home']],
    ['Shift with word moves', 10, ['Shift+Control+ArrowRight', 'Shift+Control+ArrowRight', 'Shift+ArrowDown']],
    ['selection to both ends', 40, ['Shift+Control+End']],
    ['selection to the start', 40, ['Shift+Control+Home']],
    ['page down to the end', 3, ['PageDown']],
    ['page up from the end', 0, ['Control+End', 'ArrowUp', 'PageUp']],
    ['page down from the middle', 50, ['PageDown']],
  ]
  for (const [name, at, keys] of ROWS)
    it(`moves as the plain drawing does: ${name}`, async () => {
      const { ours, bare } = await both(at, keys)
      expect(ours).toEqual(bare)
    })

  it('types where a vertical move put the caret, and saves the document the keys made', async () => {
    await page.evaluate((root) => window.caretPlaces.place(document.querySelector(root), 1), EDITOR)
    await frames()
    for (const k of ['ArrowDown', 'ArrowDown', 'ArrowDown']) {
      await page.keyboard.press(k)
      await frames()
    }
    await page.keyboard.type('甲')
    await page.keyboard.press('ArrowDown')
    await frames()
    await page.keyboard.type('乙')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    // From 第|一行短 three lines down is the second empty line; down again the column kept
    // since the first move, after 粗.
    const link = '<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com/">链接<br>跨行</a>后文'
    const lines = ['', '第一行短', LINES[2], '', '甲', '<strong>粗乙体起<br>粗体止</strong>一行', link, ...LINES.slice(7)]
    const expected = `<p>${lines.join('<br>')}</p>`
    await expect.poll(async () => (await invoke(page, 'get_chapter', { id: chapterId })).content).toBe(expected)
  })
})
