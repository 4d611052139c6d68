// A chapter opened from the list goes to the AI edit screen and comes back as the same
// chapter: the AI's proposal shows as a line comparison, is applied, and the save updates it.
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, routeOf, seedBook } from '../support/app'
import { requests, setScript } from '../support/service'
import { alerts, eventually, openSignedIn, chatScript, saveAs, seedChapter, writingText } from '../support/writing'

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

async function openChapter(bookId, title) {
  await goTo(page, `/writing/chapters/${bookId}`)
  await page.getByRole('article', { name: title }).click()
  await eventually(() => routeOf(page)).toBe('/writing')
}

describe('the AI edit screen', () => {
  it('edits an opened chapter, hands it back and the save updates that chapter', async () => {
    const bookId = await seedBook(page, '改稿')
    await seedChapter(page, bookId, '序章', '<p>旧的开头。</p>', 1)
    const chapterId = await seedChapter(page, bookId, '第一章 渡口', '甲\n乙\n丙\n', 2)
    const versionsBefore = (await invoke(page, 'get_chapter_versions', { chapterId })).length
    await setScript(baseUrl, chatScript())

    await openChapter(bookId, '第一章 渡口')
    expect(await writingText(page).textContent()).toBe('甲\n乙\n丙\n')
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('已保存')
    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await eventually(() => routeOf(page)).toBe('/writing/edit')

    await page.getByPlaceholder("输入AI编辑指令，如：'让这段描写更生动'").fill('改第二行')
    await page.getByRole('button', { name: '发送' }).click()
    const panel = page.getByRole('dialog', { name: 'AI 编辑建议' })
    await eventually(() => panel.count()).toBe(1)
    const blocks = panel.locator('[data-kind]')
    await eventually(async () => blocks.evaluateAll((els) => els.map((e) => [e.dataset.kind, e.textContent])))
      .toEqual([
        ['unchanged', '甲\n'],
        ['removed', '乙\n'],
        ['added', '乙改\n'],
        ['unchanged', '丙\n'],
      ])
    const [edit] = await requests(baseUrl, 'ChatWithDeepSeekStream')
    expect(edit.request.prompt).toBe('请根据以下指令编辑文本：\n\n指令：改第二行\n原文：甲\n乙\n丙\n\n\n请直接返回修改后的完整文本。')

    await panel.getByRole('button', { name: '✓ 应用所有修改' }).click()
    await page.getByRole('button', { name: '保存并返回' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    await eventually(() => writingText(page).textContent()).toBe('甲\n乙改\n丙')
    expect(await page.getByText('第一章 渡口', { exact: true }).count()).toBe(1)
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('未保存')

    await saveAs(page, '第一章 渡口')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！'])
    const chapters = await invoke(page, 'get_chapters', { bookId })
    expect(chapters.map((c) => [c.id, c.chapter_index, c.title])).toEqual([
      [chapters[0].id, 1, '序章'],
      [chapterId, 2, '第一章 渡口'],
    ])
    expect(chapters[1].content).toBe('甲\n乙改\n丙')
    expect(await invoke(page, 'get_chapter_versions', { chapterId })).toHaveLength(versionsBefore + 1)
  })

  it('compares a chapter of the editor with the proposal paragraph by paragraph, without its tags', async () => {
    const bookId = await seedBook(page, '编辑器稿')
    await seedChapter(page, bookId, '第一章 标记', '<p>甲</p><p>乙</p><p>丙</p>', 1)
    await setScript(baseUrl, chatScript())
    await openChapter(bookId, '第一章 标记')
    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await eventually(() => routeOf(page)).toBe('/writing/edit')
    await page.getByPlaceholder("输入AI编辑指令，如：'让这段描写更生动'").fill('改第二段')
    await page.getByRole('button', { name: '发送' }).click()
    const panel = page.getByRole('dialog', { name: 'AI 编辑建议' })
    await eventually(() => panel.count()).toBe(1)
    await eventually(async () => panel.locator('[data-kind]').evaluateAll((els) => els.map((e) => [e.dataset.kind, e.textContent])))
      .toEqual([
        ['unchanged', '甲\n'],
        ['removed', '乙\n'],
        ['added', '乙改\n'],
        ['unchanged', '丙\n'],
      ])
  })

  it('sends the writer back to the writing screen without a chapter handed over', async () => {
    await goTo(page, '/writing/edit')
    await eventually(() => alerts(dialogs)).toEqual(['请先从写作页面进入编辑'])
    await eventually(() => routeOf(page)).not.toBe('/writing/edit')
  })
})
