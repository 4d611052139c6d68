import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, routeOf, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs
let bookId
let seventh

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  dialogs = answerDialogs(page, { confirm: false })
  bookId = await seedBook(page, '编辑之书')
  seventh = Number(
    await invoke(page, 'create_chapter', { bookId, title: '第七章', content: '旧文\n第二行', chapterIndex: 7 }),
  )
})
afterAll(async () => {
  await browser?.close()
})

const editorArea = () => page.locator('.ink-editor-content')
const titleField = () => page.getByPlaceholder('章节标题')
const chapters = () => invoke(page, 'get_chapters', { bookId })
const leaveQuestions = () => dialogs.seen.filter((d) => d.message === '有未保存的修改，确定要离开吗？').length

describe('the chapter editor', () => {
  it('saves typed lines as one new chapter after the highest index, then updates it', async () => {
    await goTo(page, `/writing/chapter/${bookId}`)
    await expect.poll(() => editorArea().count()).toBe(1)
    await titleField().fill('  新的一章  ')
    await editorArea().click()
    await page.keyboard.type('第一行')
    await page.keyboard.press('Enter')
    await page.keyboard.type('second line')
    await expect.poll(() => page.getByText('● 未保存').count()).toBe(1)
    await expect.poll(() => page.locator('[data-test="word-count"]').innerText()).toBe('5 字')
    await expect.poll(() => page.getByRole('status').innerText()).toMatch(/5 字[\s\S]*未保存/)

    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(async () => (await chapters()).length).toBe(2)
    const created = (await chapters()).find((c) => c.id !== seventh)
    expect(created).toMatchObject({ title: '新的一章', chapter_index: 8, content: '<p>第一行<br>second line</p>' })
    await expect.poll(() => page.getByText('✓ 刚刚保存').count()).toBe(1)
    await expect.poll(() => routeOf(page)).toBe(`/writing/chapter/${bookId}/${created.id}`)
    expect(await titleField().inputValue()).toBe('  新的一章  ')

    await editorArea().click()
    await page.keyboard.press('End')
    await page.keyboard.type('！')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect
      .poll(async () => (await invoke(page, 'get_chapter', { id: created.id })).content)
      .toBe('<p>第一行<br>second line！</p>')
    expect(await chapters()).toHaveLength(2)
    expect(leaveQuestions()).toBe(0)
  })

  it('asks before any way out while text is unsaved, and keeps the text when told to stay', async () => {
    await editorArea().click()
    await page.keyboard.type('未存')
    const ways = [
      () => page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '首页' }).click(),
      () => page.getByRole('navigation', { name: '面包屑' }).getByRole('link', { name: '我的书籍' }).click(),
      () => page.getByRole('button', { name: '返回章节列表' }).click(),
      async () => {
        await page.keyboard.press('Control+k')
        await page.getByPlaceholder('输入命令或搜索...').fill('设置')
        await page.keyboard.press('Enter')
      },
      () => page.getByRole('button', { name: '退出登录' }).click(),
    ]
    const here = routeOf(page)
    for (const [i, leave] of ways.entries()) {
      await leave()
      await expect.poll(leaveQuestions, `way ${i}`).toBe(i + 1)
      expect(routeOf(page)).toBe(here)
    }
    expect(await editorArea().innerText()).toContain('未存')
    expect(await page.evaluate(() => localStorage.getItem('isAuthenticated'))).toBe('true')
    expect(await page.evaluate(() => window.__penlark.hasUnsavedWork())).toBe(true)
  })

  it('shows the other chapter when the address names it', async () => {
    dialogs.answers.confirm = true
    await goTo(page, `/writing/chapter/${bookId}/${seventh}`)
    await expect.poll(() => titleField().inputValue()).toBe('第七章')
    await expect.poll(() => editorArea().innerText()).toMatch(/旧文\s*第二行/)
    const unchanged = await invoke(page, 'get_chapter', { id: seventh })
    expect(unchanged.content).toBe('旧文\n第二行')
    // Right after opening, the figure is the stored one.
    await expect
      .poll(() => page.locator('[data-test="word-count"]').innerText())
      .toBe(`${unchanged.word_count} 字`)
    expect(await page.getByText('● 未保存').count()).toBe(0)
    expect(await page.evaluate(() => window.__penlark.hasUnsavedWork())).toBe(false)
  })

  it('shows a new chapter\'s place in the book on the status bar from its first save on', async () => {
    const book = await seedBook(page, '计数之书')
    for (const n of [1, 2]) await invoke(page, 'create_chapter', { bookId: book, title: `第${n}章`, content: '旧', chapterIndex: n })
    const place = () => page.getByRole('status').innerText()
    await goTo(page, `/writing/chapter/${book}`)
    await expect.poll(() => editorArea().count()).toBe(1)
    await expect.poll(place).not.toContain('章')
    await titleField().fill('第三章')
    await editorArea().click()
    await page.keyboard.type('新文')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(() => page.getByText('✓ 刚刚保存').count()).toBe(1)
    await expect.poll(place).toContain('第 3 / 3 章')
    // The second save updates the chapter and the place stays.
    await page.keyboard.type('再')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(async () => (await invoke(page, 'get_chapters', { bookId: book })).at(-1).content).toBe('<p>新文再</p>')
    expect(await place()).toContain('第 3 / 3 章')
  })

  it('keeps stored markup inert: no picture error handler and no script link runs', async () => {
    const hostile = Number(
      await invoke(page, 'create_chapter', {
        bookId,
        title: '来自手机',
        content:
          '<p>开头<img src=x onerror="window.__ranOnerror=1"><a href="javascript:window.__ranLink=1">点我</a>结尾</p>',
        chapterIndex: 9,
      }),
    )
    await goTo(page, `/writing/chapter/${bookId}/${hostile}`)
    await expect.poll(() => editorArea().innerText()).toContain('开头')
    expect(await page.locator('.ink-editor-content img').count()).toBe(0)
    await page.getByText('点我').click()
    await page.getByText('点我').click({ modifiers: ['Control'] })
    expect(await page.evaluate(() => [window.__ranOnerror, window.__ranLink])).toEqual([undefined, undefined])
    expect(await page.locator('.ink-editor-content a[href^="javascript"]').count()).toBe(0)
  })
})
