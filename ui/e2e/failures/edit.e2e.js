// The AI edit screen's refusals and its two AI failures: each a snackbar in the screen's own
// words, with the text, the instruction and the chapter left as they were.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, failCommand, goTo, invoke, openApp, restoreCommands, routeOf, seedBook } from '../support/app'
import { setScript } from '../support/service'
import { chatScript, eventually, seedChapter } from '../support/writing'

const baseUrl = inject('baseUrl')
let browser
let page
let bookId

beforeAll(async () => {
  // A load of its own, so the interface reads the writer at its start.
  ;({ browser, page } = await openApp(baseUrl, { path: '/home' }))
  await page.reload()
  await page.getByRole('navigation', { name: '主导航' }).waitFor()
  answerDialogs(page)
  bookId = await seedBook(page, '改不成')
  await seedChapter(page, bookId, '第一章', '<p>原来的一句。</p>', 1)
  await seedChapter(page, bookId, '', '无题的一句。', 2)
})
afterEach(() => restoreCommands(baseUrl))
afterAll(async () => {
  await browser?.close()
})

const editorArea = () => page.locator('.ink-editor-content')
const instruction = () => page.getByPlaceholder("输入AI编辑指令，如：'让这段描写更生动'")
const snackbar = (text) => page.getByRole('status').filter({ hasText: text })

async function editChapter(title) {
  await goTo(page, '/home')
  await goTo(page, `/writing/chapters/${bookId}`)
  await page.getByRole('article', { name: title, exact: true }).click()
  await eventually(() => routeOf(page)).toBe('/writing')
  await page.getByRole('button', { name: '✏️ 编辑' }).click()
  await eventually(() => routeOf(page)).toBe('/writing/edit')
  await eventually(() => editorArea().count()).toBe(1)
}

describe('the AI edit screen refuses', () => {
  it('a blank instruction: the send button stays off', async () => {
    await editChapter('第一章')
    await instruction().fill('   ')
    expect(await page.getByRole('button', { name: '发送' }).isDisabled()).toBe(true)
  })

  it.each([
    { why: 'a chapter without a title', chapter: '无标题', empty: false, said: '章节标题不能为空' },
    { why: 'a text emptied in the editor', chapter: '第一章', empty: true, said: '章节内容不能为空' },
  ])('to hand back $why', async ({ chapter, empty, said }) => {
    await editChapter(chapter)
    if (empty) {
      await editorArea().click()
      await page.keyboard.press('Control+a')
      await page.keyboard.press('Delete')
    }
    await page.getByRole('button', { name: '保存并返回' }).click()
    await eventually(() => snackbar(said).count()).toBe(1)
    expect(routeOf(page)).toBe('/writing/edit')
    const stored = (await invoke(page, 'get_chapters', { bookId })).map((c) => c.content)
    expect(stored).toEqual(['<p>原来的一句。</p>', '无题的一句。'])
  })
})

describe('the AI edit screen when the AI fails', () => {
  it.each([
    {
      way: 'the stream errs',
      rule: { chunks: ['半'], error: { code: 'UNAVAILABLE', message: '服务繁忙' } },
      fail: null,
      // The event's message (the service's status text) stays although the command fails after.
      said: /AI编辑失败: .*服务繁忙/,
    },
    { way: 'the chat command fails', rule: { chunks: ['不会到'] }, fail: 'bridge gone', said: 'AI编辑失败，请重试' },
  ])('says so when $way and keeps the text and the instruction', async ({ rule, fail, said }) => {
    await setScript(baseUrl, chatScript({ edit: rule }))
    await editChapter('第一章')
    await instruction().fill('写得更冷')
    if (fail) await failCommand(baseUrl, 'chat_with_deepseek_stream', fail)
    await page.getByRole('button', { name: '发送' }).click()
    await eventually(() => snackbar(said).count()).toBe(1)
    await eventually(() => page.getByRole('button', { name: '发送' }).isEnabled()).toBe(true)
    expect(await instruction().inputValue()).toBe('写得更冷')
    expect(await editorArea().innerText()).toBe('原来的一句。')
    expect(await page.getByRole('dialog', { name: 'AI 编辑建议' }).count()).toBe(0)
  })
})
