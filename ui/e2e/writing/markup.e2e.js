// A chapter written in the editor, with a heading, bold text and paragraphs, on the writing
// screen: the writer reads its text, never its markup; a continuation adds paragraphs after it,
// a visit to the AI edit screen keeps its blocks and marks, and the save keeps every mark the
// editor made.
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, routeOf, seedBook } from '../support/app'
import { requests, setScript } from '../support/service'
import { PREFIX, alerts, chatScript, eventually, openSignedIn, saveAs, startWriting, writingText } from '../support/writing'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs

beforeEach(async () => {
  ;({ browser, page } = await openSignedIn(baseUrl))
  dialogs = answerDialogs(page)
})
afterEach(async () => {
  await browser?.close()
})

const WRITTEN = '<h2>江心</h2><p>船至江心，<strong>风急</strong>浪高。<br>雾起。</p><p>林舟握紧了剑。</p>'
const editorArea = () => page.locator('.ink-editor-content')
const tool = (name) => page.getByRole('toolbar', { name: '编辑工具栏' }).getByRole('button', { name })

// The writer's own keys and toolbar: a heading, a paragraph with bold text and a line break,
// and a second paragraph (made in a quote that is then lifted out of it).
async function writeInEditor(bookId) {
  await goTo(page, `/writing/chapter/${bookId}`)
  await eventually(() => editorArea().count()).toBe(1)
  await page.getByPlaceholder('章节标题').fill('第三章 江心')
  await editorArea().click()
  await page.keyboard.type('江心')
  await tool('二级标题').click()
  await page.keyboard.press('ArrowDown')
  await page.keyboard.type('船至江心，')
  await page.keyboard.press('Control+b')
  await page.keyboard.type('风急')
  await page.keyboard.press('Control+b')
  await page.keyboard.type('浪高。')
  await page.keyboard.press('Enter')
  await page.keyboard.type('雾起。')
  await tool('引用').click()
  await page.keyboard.press('ArrowDown')
  await page.keyboard.type('林舟握紧了剑。')
  await page.keyboard.press('ArrowUp')
  await tool('引用').click()
  await page.getByRole('button', { name: '保存', exact: true }).click()
  await eventually(async () => (await invoke(page, 'get_chapters', { bookId })).map((c) => c.content)).toEqual([WRITTEN])
  return (await invoke(page, 'get_chapters', { bookId }))[0].id
}

const shownBlocks = () => writingText(page).locator('p').allInnerTexts()

describe('an editor chapter on the writing screen', () => {
  it('shows text without markup, continues it in new paragraphs and saves every mark back', async () => {
    const bookId = await seedBook(page, '江心记')
    const chapterId = await writeInEditor(bookId)

    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '第三章 江心' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    await eventually(shownBlocks).toEqual(['江心', '船至江心，风急浪高。\n雾起。', '林舟握紧了剑。'])
    expect(await writingText(page).innerText()).not.toContain('<')
    expect(await writingText(page).getByRole('heading', { name: '江心' }).count()).toBe(1)
    await eventually(() => page.locator('[data-test="status-words"]').textContent()).toContain('18 字')
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('已保存')

    await setScript(baseUrl, chatScript({ continuation: { chunks: ['夜色渐浓。\n', '白霜', '立于船头。'] } }))
    await startWriting(page, '让白霜现身')
    await eventually(shownBlocks).toEqual([
      '江心',
      '船至江心，风急浪高。\n雾起。',
      '林舟握紧了剑。',
      '夜色渐浓。',
      '白霜立于船头。',
    ])
    await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)
    expect(await page.getByRole('button', { name: '清空章节' }).count()).toBe(1)
    expect(await writingText(page).innerText()).not.toContain('<')
    expect(dialogs.seen).toEqual([])
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('未保存')

    await saveAs(page, '第三章 江心')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！'])
    const chapters = await invoke(page, 'get_chapters', { bookId })
    expect(chapters.map((c) => [c.id, c.title])).toEqual([[chapterId, '第三章 江心']])
    expect(chapters[0].content).toBe(WRITTEN + '<p>夜色渐浓。</p><p>白霜立于船头。</p>')
    // What the AI reads of the chapter is its text.
    const asked = await requests(baseUrl, 'ChatWithDeepSeekStream')
    const summary = asked.find((r) => r.request.prompt.startsWith(PREFIX.summary))
    expect(summary.request.prompt).toContain('船至江心，风急浪高。')
    expect(summary.request.prompt).not.toContain('<')

    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await eventually(() => editorArea().locator('h2').allInnerTexts()).toEqual(['江心'])
    expect(await editorArea().locator('strong').allInnerTexts()).toEqual(['风急'])
    expect(await editorArea().locator('p').allInnerTexts()).toEqual([
      '船至江心，风急浪高。\n雾起。',
      '林舟握紧了剑。',
      '夜色渐浓。',
      '白霜立于船头。',
    ])
  })

  it('keeps the heading, bold and list of an editor chapter edited on the AI edit screen, into the chapter editor', async () => {
    const bookId = await seedBook(page, '改稿记')
    const marked = '<h2>江心</h2><p>船至江心，<strong>风急</strong>浪高。</p><ul><li><p>林舟</p></li><li><p>白霜</p></li></ul>'
    const chapterId = await invoke(page, 'create_chapter', { bookId, title: '第三章 江心', content: marked, chapterIndex: 1 })
    await setScript(baseUrl, chatScript())
    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '第三章 江心' }).click()
    await eventually(shownBlocks).toEqual(['江心', '船至江心，风急浪高。', '林舟', '白霜'])
    // The writing screen draws the bold it reads.
    expect(await writingText(page).locator('strong').allInnerTexts()).toEqual(['风急'])

    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await eventually(() => routeOf(page)).toBe('/writing/edit')
    await eventually(() => editorArea().locator('strong').count()).toBe(1)
    await editorArea().getByText('浪高。').click()
    await page.keyboard.press('End')
    await page.keyboard.type('夜')
    // Straight on, within the editor's pause.
    await page.getByRole('button', { name: '保存并返回' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    // The editor keeps a paragraph after a closing list (its trailing node): an empty one.
    await eventually(shownBlocks).toEqual(['江心', '船至江心，风急浪高。夜', '林舟', '白霜', ''])
    expect(await writingText(page).getByRole('heading', { name: '江心' }).count()).toBe(1)
    expect(await writingText(page).locator('strong').allInnerTexts()).toEqual(['风急'])
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('未保存')

    await saveAs(page, '第三章 江心')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！'])
    const [stored] = await invoke(page, 'get_chapters', { bookId })
    expect(stored.id).toBe(chapterId)
    expect(stored.content).toContain('<h2>江心</h2><p>船至江心，<strong>风急</strong>浪高。夜</p><ul><li><p>林舟</p></li><li><p>白霜</p></li></ul>')

    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await eventually(() => editorArea().locator('h2').allInnerTexts()).toEqual(['江心'])
    expect(await editorArea().locator('strong').allInnerTexts()).toEqual(['风急'])
    expect(await editorArea().locator('ul > li').allInnerTexts()).toEqual(['林舟', '白霜'])
    expect(dialogs.seen.filter((d) => d.type === 'confirm')).toEqual([])
  })

  it('draws an ordered list, a quote, struck text and inline code as the chapter editor draws them', async () => {
    const bookId = await seedBook(page, '列表记')
    const marked =
      '<ol><li><p>渡江</p></li><li><p>夺剑</p></li></ol><blockquote><p>剑在人在。</p></blockquote>' +
      '<p>他<s>犹豫</s>拔出了<code>断水</code>剑。</p><ul><li><p>白霜</p></li></ul>'
    const chapterId = await invoke(page, 'create_chapter', { bookId, title: '第一章 列表', content: marked, chapterIndex: 1 })
    // The look of each block and mark that the two screens share, read from the page.
    const looks = (root) =>
      root.evaluate((root) => {
        const style = (selector, names, pseudo) => {
          const el = root.querySelector(selector)
          if (!el) return null
          const computed = getComputedStyle(el, pseudo)
          return Object.fromEntries(names.map((name) => [name, computed[name]]))
        }
        return {
          ordered: style('ol > li', ['display', 'listStyleType']),
          orderedMarker: style('ol > li', ['color', 'fontWeight'], '::marker'),
          orderedBefore: style('ol > li p', ['content'], '::before'),
          bullet: style('ul > li', ['listStyleType']),
          bulletMarker: style('ul > li', ['color'], '::marker'),
          quote: style('blockquote', ['borderLeftWidth', 'borderLeftStyle', 'borderLeftColor', 'paddingLeft', 'fontStyle', 'color']),
          strike: style('s', ['textDecorationLine']),
          code: style('code', ['fontFamily', 'fontSize', 'color', 'backgroundColor', 'paddingLeft']),
        }
      })

    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await eventually(() => editorArea().locator('code').count()).toBe(1)
    const inEditor = await looks(editorArea())
    expect(inEditor.ordered.listStyleType).toBe('decimal')
    expect(inEditor.quote.borderLeftWidth).toBe('3px')

    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '第一章 列表' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    await eventually(() => writingText(page).locator('ol > li').allInnerTexts()).toEqual(['渡江', '夺剑'])
    expect(await writingText(page).locator('ul > li').allInnerTexts()).toEqual(['白霜'])
    expect(await writingText(page).locator('blockquote').innerText()).toBe('剑在人在。')
    expect(await writingText(page).locator('s').innerText()).toBe('犹豫')
    expect(await writingText(page).locator('code').innerText()).toBe('断水')
    expect(await looks(writingText(page))).toEqual(inEditor)
    expect(await writingText(page).innerText()).not.toContain('•')
  })

  it('replaces a chapter of plain text with a new chapter when writing starts, as before', async () => {
    const bookId = await seedBook(page, '素文')
    await invoke(page, 'create_chapter', { bookId, title: '第一章', content: '甲 < 乙\n丙', chapterIndex: 1 })
    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '第一章' }).click()
    await eventually(() => writingText(page).textContent()).toBe('甲 < 乙\n丙')
    await setScript(baseUrl, chatScript())
    await startWriting(page)
    await eventually(() => writingText(page).textContent()).toBe('夜色渐浓，林舟拔剑。')
    expect(await page.getByRole('button', { name: '清空章节' }).count()).toBe(0)
  })
})
