// The chapter editor takes the editor's text after a pause in the typing; a save made before
// that pause must still carry every key typed, and the count shown must follow the text.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let bookId
let chapterId
let longId
// A plain-text chapter of a few hundred lines: one paragraph of lines.
const lines = Array.from({ length: 300 }, (_, i) => (i % 9 === 4 ? '' : `第${i}行`))

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  answerDialogs(page, { confirm: true })
  bookId = await seedBook(page, '快手之书')
  chapterId = Number(await invoke(page, 'create_chapter', { bookId, title: '一章', content: '开头', chapterIndex: 1 }))
  longId = Number(await invoke(page, 'create_chapter', { bookId, title: '长章', content: lines.join('\n'), chapterIndex: 2 }))
})
afterAll(async () => {
  await browser?.close()
})

const editorArea = () => page.locator('.ink-editor-content')
const wordCount = () => page.locator('[data-test="word-count"]').innerText()

describe('typing in the chapter editor', () => {
  it('saves the keys typed right before the save, and the count catches up', async () => {
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await expect.poll(() => editorArea().innerText()).toContain('开头')
    await editorArea().click()
    await page.keyboard.press('End')
    await page.keyboard.type('abc')
    // The mark comes with the key, before the text is taken.
    expect(await page.getByText('● 未保存').count()).toBe(1)
    await page.keyboard.insertText('字')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(async () => (await invoke(page, 'get_chapter', { id: chapterId })).content).toBe('<p>开头abc字</p>')
    expect(await wordCount()).toBe('4 字')
    await expect.poll(() => page.getByText('✓ 刚刚保存').count()).toBe(1)

    await editorArea().click()
    await page.keyboard.press('End')
    await page.keyboard.type(' de')
    await expect.poll(wordCount).toBe('5 字')
    expect(await page.getByText('● 未保存').count()).toBe(1)
  })

  it('shows a long paragraph as one and saves it as one, with the lines typed at its end', async () => {
    await goTo(page, `/writing/chapter/${bookId}/${longId}`)
    await expect.poll(() => editorArea().innerText()).toContain('第299行')
    expect(await page.locator('.ink-editor-content p').count()).toBe(1)
    await editorArea().click()
    await page.keyboard.press('Control+End')
    await page.keyboard.type('x')
    await page.keyboard.press('Enter')
    await page.keyboard.type('y')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect
      .poll(async () => (await invoke(page, 'get_chapter', { id: longId })).content)
      .toBe(`<p>${lines.join('<br>')}x<br>y</p>`)
  })
})
