// The chapter list and the chapter editor when their commands fail: the console and the alert
// say so in the screens' own words; the chapters and the writer's typed text stay.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, failCommand, goTo, invoke, openApp, restoreCommands, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs
let bookId
let chapterId
const logged = []

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl, {
    path: '/home',
    watch: (p) => p.on('console', (m) => logged.push(m.text())),
  }))
  page.setDefaultTimeout(5000)
  dialogs = answerDialogs(page)
  bookId = await seedBook(page, '失手之书')
  chapterId = Number(await invoke(page, 'create_chapter', { bookId, title: '旧章', content: '<p>旧文</p>', chapterIndex: 1 }))
})
afterEach(() => restoreCommands(baseUrl))
afterAll(async () => {
  await browser?.close()
})

const alerts = () => dialogs.seen.filter((d) => d.type === 'alert').map((d) => d.message)
const card = (title) => page.getByRole('article', { name: title })
const editorArea = () => page.locator('.ink-editor-content')
const loggedWith = (start, why) => logged.some((l) => l.startsWith(start) && l.includes(why))

async function showList() {
  await goTo(page, '/home')
  await goTo(page, `/writing/chapters/${bookId}`)
}

describe('the chapter list when a command fails', () => {
  it('shows no chapters and only logs when the list cannot be loaded', async () => {
    await failCommand(baseUrl, 'get_chapters', '读不出章节')
    await showList()
    await expect.poll(() => page.getByText('还没有章节').count()).toBe(1)
    await expect.poll(() => loggedWith('加载章节列表失败:', '读不出章节')).toBe(true)
    expect(alerts()).toEqual([])
  })

  it('keeps the chapter when its delete fails', async () => {
    await showList()
    await expect.poll(() => card('旧章').count()).toBe(1)
    await failCommand(baseUrl, 'delete_chapter', 'database is locked')
    await card('旧章').hover()
    await card('旧章').getByRole('button', { name: '删除章节' }).click()
    await expect.poll(alerts).toEqual(['删除章节失败，请重试'])
    expect(await card('旧章').count()).toBe(1)
    expect(loggedWith('删除章节失败:', 'database is locked')).toBe(true)
    expect((await invoke(page, 'get_chapters', { bookId })).map((c) => c.id)).toEqual([chapterId])
  })
})

describe('the chapter editor when a command fails', () => {
  it('stays empty and logs when the chapter cannot be loaded', async () => {
    dialogs.seen.length = 0
    await failCommand(baseUrl, 'get_chapter', '读不出本章')
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await expect.poll(() => editorArea().count()).toBe(1)
    await expect.poll(() => loggedWith('加载章节失败:', '读不出本章')).toBe(true)
    expect(await page.getByPlaceholder('章节标题').inputValue()).toBe('')
    expect((await editorArea().innerText()).trim()).toBe('')
    expect(alerts()).toEqual([])
  })

  it('keeps the unsaved mark and the typed text when the save fails', async () => {
    await goTo(page, '/home')
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await expect.poll(() => editorArea().innerText()).toContain('旧文')
    await editorArea().click()
    await page.keyboard.press('End')
    await page.keyboard.type('新写的一句')
    await expect.poll(() => page.getByText('● 未保存').count()).toBe(1)
    await failCommand(baseUrl, 'update_chapter', 'disk full')

    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(alerts).toEqual(['保存失败，请重试'])
    expect(loggedWith('保存失败:', 'disk full')).toBe(true)
    expect(await page.getByText('● 未保存').count()).toBe(1)
    expect(await editorArea().innerText()).toContain('旧文新写的一句')
    expect((await invoke(page, 'get_chapter', { id: chapterId })).content).toBe('<p>旧文</p>')

    await restoreCommands(baseUrl, 'update_chapter')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(() => page.getByText('✓ 刚刚保存').count()).toBe(1)
    expect((await invoke(page, 'get_chapter', { id: chapterId })).content).toBe('<p>旧文新写的一句</p>')
  })
})
