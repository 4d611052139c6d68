// A chapter's spaces, tabs, blank lines, & and < through every screen that opens it, against
// the real command handler: the chapter editor (opened, a character typed, saved, opened again
// and saved again), the AI edit screen and what it hands back, and the writing screen drawing
// the chapter before and after. Each row: the stored plain text, and the HTML the chapter
// editor saves after 完 is typed at its end.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, routeOf, seedBook } from '../support/app'
import { setScript } from '../support/service'
import { alerts, chatScript, eventually, saveAs, seedChapter, writingText } from '../support/writing'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs
let bookId

beforeAll(async () => {
  // Signed in as on the writing stories (support/writing.js), waited for without a poll: a
  // poll belongs to a test.
  ;({ browser, page } = await openApp(baseUrl, { path: '/home' }))
  await page.reload()
  await page.getByRole('navigation', { name: '主导航' }).waitFor({ timeout: 20_000 })
  dialogs = answerDialogs(page)
  bookId = await seedBook(page, '空白之书')
  await setScript(baseUrl, chatScript())
})
afterAll(async () => {
  await browser?.close()
})

const P = '<p style="white-space: pre-wrap;">'
const ROWS = [
  ['full-width indentation', '　　全角缩进的第一段，江风猎猎。', '<p>　　全角缩进的第一段，江风猎猎。完</p>'],
  ['half-width indentation', '    四个半角空格缩进的第二段。', `${P}    四个半角空格缩进的第二段。完</p>`],
  ['tabs', '题目\t\t制表符之后', `${P}题目\t\t制表符之后完</p>`],
  ['a run of spaces', '两个  空格之间', `${P}两个  空格之间完</p>`],
  ['a line of only spaces', '上一行\n   \n下一行', `${P}上一行<br>   <br>下一行完</p>`],
  ['an empty line', '上一行\n\n下一行', '<p>上一行<br><br>下一行完</p>'],
  ['& and <, &lt; and <b> as text', 'a & b < c &lt; <b>', '<p>a &amp; b &lt; c &amp;lt; &lt;b&gt;完</p>'],
  ['characters beyond U+FFFF', '𠀀𪚥🙂', '<p>𠀀𪚥🙂完</p>'],
  ['all of them', '　　全角\n    半角\n题目\t\t制表\n两个  空格\n   \n\n&lt; <b> & <\n末行',
    `${P}　　全角<br>    半角<br>题目\t\t制表<br>两个  空格<br>   <br><br>&amp;lt; &lt;b&gt; &amp; &lt;<br>末行完</p>`],
]

// The text of the editor's document on the page (its lines by their breaks), and how it draws
// whitespace.
const editorText = () =>
  page.evaluate(() => {
    const { doc } = document.querySelector('.ink-editor-content').editor.state
    return doc.textBetween(0, doc.content.size, '\n', '\n')
  })
const editorWhiteSpace = () => page.evaluate(() => getComputedStyle(document.querySelector('.ink-editor-content')).whiteSpace)
// The text the writing screen draws: its lines (a plain chapter's each with its line feed), its
// blocks a line each, its breaks as line feeds.
const drawnText = () =>
  writingText(page).evaluate((root) => {
    const blocks = [...root.querySelectorAll('.chapter-text__line, .chapter-text__block')]
    const text = (node) => [...node.childNodes].map((n) => (n.nodeName === 'BR' ? '\n' : n.nodeType === 3 ? n.data : text(n))).join('')
    if (root.querySelector('.chapter-text__line')) return blocks.map(text).join('')
    return blocks.map(text).join('\n')
  })
const drawnWhiteSpace = () => writingText(page).evaluate((root) => getComputedStyle(root).whiteSpace)
const stored = async (id) => (await invoke(page, 'get_chapter', { id })).content
const saveButton = () => page.getByRole('button', { name: '保存', exact: true })

async function openInChapterEditor(id) {
  await goTo(page, `/writing/chapter/${bookId}/${id}`)
  await eventually(() => page.locator('.ink-editor-content').count()).toBe(1)
  await eventually(() => page.getByText('加载中...').count()).toBe(0)
}
async function openOnWritingScreen(title) {
  await goTo(page, `/writing/chapters/${bookId}`)
  await page.getByRole('article', { name: title }).click()
  await eventually(() => routeOf(page)).toBe('/writing')
  await eventually(() => writingText(page).count()).toBe(1)
}
async function typeAtEnd(text) {
  await page.locator('.ink-editor-content').click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}
const seen = []

describe('a plain chapter through every screen that opens it', () => {
  it.each(ROWS)('%s: the chapter editor reads it as text, saves it and reads the save back alike', async (what, text, saved) => {
    const id = await seedChapter(page, bookId, `编辑器 ${what}`, text, 1)
    await openInChapterEditor(id)
    expect(await editorText()).toBe(text)
    expect(await editorWhiteSpace()).toBe('pre-wrap')
    await typeAtEnd('完')
    await saveButton().click()
    await eventually(() => stored(id)).toBe(saved)

    // Opened again, and saved again after a character typed and taken back.
    await openInChapterEditor(id)
    expect(await editorText()).toBe(`${text}完`)
    await typeAtEnd('再')
    await page.keyboard.press('Backspace')
    await eventually(() => page.getByText('● 未保存').count()).toBe(1)
    await saveButton().click()
    await eventually(() => page.getByText('✓ 刚刚保存').count()).toBe(1)
    expect(await stored(id)).toBe(saved)

    // The writing screen draws the saved chapter with its spaces.
    await openOnWritingScreen(`编辑器 ${what}`)
    expect(await drawnText()).toBe(`${text}完`)
    expect(await drawnWhiteSpace()).toBe('pre-wrap')
    seen.push({ screen: 'chapter editor', stored: text, saved, readBack: `${text}完`, drawn: await drawnText() })
  })

  it.each(ROWS)('%s: the AI edit screen reads it as text and hands back every character', async (what, text) => {
    await seedChapter(page, bookId, `改稿 ${what}`, text, 2)
    await openOnWritingScreen(`改稿 ${what}`)
    expect(await drawnText()).toBe(text)
    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await eventually(() => routeOf(page)).toBe('/writing/edit')
    await eventually(() => page.locator('.ink-editor-content').count()).toBe(1)
    expect(await editorText()).toBe(text)
    await typeAtEnd('完')
    await page.getByRole('button', { name: '保存并返回' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    await eventually(drawnText).toBe(`${text}完`)
    seen.push({ screen: 'AI edit hand-back', stored: text, handedBack: `${text}完`, drawn: await drawnText() })
  })

  it('saves the handed-back chapter from the writing screen with every character', async () => {
    const [, text] = ROWS[ROWS.length - 1]
    const id = await seedChapter(page, bookId, '改稿存档', text, 3)
    await openOnWritingScreen('改稿存档')
    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await eventually(() => page.locator('.ink-editor-content').count()).toBe(1)
    await typeAtEnd('完')
    await page.getByRole('button', { name: '保存并返回' }).click()
    await eventually(drawnText).toBe(`${text}完`)
    await saveAs(page, '改稿存档')
    await eventually(() => alerts(dialogs)).toContain('✓ 章节保存成功！')
    expect(await stored(id)).toBe(`${text}完`)
    console.log(`[spaces] ${JSON.stringify(seen)}`)
  })
})
