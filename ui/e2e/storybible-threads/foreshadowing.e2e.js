import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, openBook, routeOf, seedBook } from '../support/app'
import { seedChapters, seedCharacter } from '../support/storyBible'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  dialogs = answerDialogs(page)
})
afterAll(async () => {
  await browser?.close()
})

const dialog = (name) => page.getByRole('dialog', { name })
const listCard = (title) => page.locator('[data-panel="all"] .thread-card', { hasText: title })
const panelCard = (title) => page.locator('[data-panel="high-priority"] .thread-card', { hasText: title })

describe('the foreshadowing screen', () => {
  it('creates a thread with characters, then triggers and resolves it in a chosen chapter', async () => {
    const bookId = await seedBook(page, '伏线')
    const chapters = await seedChapters(page, bookId, 3)
    const lin = await seedCharacter(page, bookId, '林远', { roleType: 'protagonist', importance: 5 })
    const su = await seedCharacter(page, bookId, '苏晴', { roleType: 'antagonist', importance: 4 })
    await seedCharacter(page, bookId, '老周', { importance: 2 })

    await openBook(page, '伏线')
    await goTo(page, '/writing/foreshadowing')
    await expect.poll(() => page.getByText('开始设置你的伏笔吧！').count()).toBe(1)
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    const form = dialog('新建伏笔')
    await form.getByPlaceholder('请输入伏笔标题').fill('  师父的玉佩  ')
    await form.getByRole('button', { name: /选择关联角色/ }).click()
    const picker = dialog('选择关联角色')
    await picker.getByPlaceholder('搜索角色...').fill('林')
    await expect.poll(() => picker.getByRole('checkbox').count()).toBe(1)
    await picker.getByRole('checkbox').check()
    await picker.getByPlaceholder('搜索角色...').fill('')
    await picker.locator('label', { hasText: '苏晴' }).getByRole('checkbox').check()
    await picker.getByRole('button', { name: '确定选择 (2)' }).click()
    await expect
      .poll(async () => (await form.locator('.multi-select__chip').allInnerTexts()).map((t) => t.replace(/\s*×$/, '')))
      .toEqual(['林远', '苏晴'])

    // An empty importance cannot be sent; a typed 12 is sent as the bound 10, 8 as itself.
    const importance = form.getByRole('spinbutton')
    await importance.fill('')
    expect(await form.getByRole('button', { name: '创建', exact: true }).isDisabled()).toBe(true)
    await importance.fill('8')
    await form.getByPlaceholder('描述这个伏笔的内容...').fill('玉佩背面刻着半个名字')
    await form.getByRole('button', { name: '创建', exact: true }).click()
    await expect.poll(() => dialog('新建伏笔').count()).toBe(0)

    await expect.poll(() => listCard('师父的玉佩').count()).toBe(1)
    await expect.poll(() => panelCard('师父的玉佩').count()).toBe(1)
    expect(await listCard('师父的玉佩').innerText()).toContain('关联角色: 林远、苏晴')
    expect(await listCard('师父的玉佩').innerText()).toContain('⭐ 8/10')
    const [stored] = await invoke(page, 'get_foreshadowing', { bookId })
    expect(stored).toMatchObject({ title: '师父的玉佩', importance: 8, status: 'active', threadType: 'plot' })
    expect(JSON.parse(stored.relatedCharacters)).toEqual([lin, su])

    await listCard('师父的玉佩').getByRole('button', { name: '⚡ 触发' }).click()
    await dialog('标记伏笔为已触发').getByRole('button', { name: /确认触发/ }).click()
    await expect.poll(async () => (await invoke(page, 'get_foreshadowing', { bookId }))[0].status).toBe('triggered')
    await expect.poll(() => listCard('师父的玉佩').innerText()).toContain('已触发')

    await listCard('师父的玉佩').getByRole('button', { name: '✅ 解决' }).click()
    const resolve = dialog('标记伏笔为已解决')
    const select = resolve.getByRole('combobox', { name: '解决于章节' })
    await expect.poll(() => select.locator('option').allInnerTexts()).toEqual(['第3章: 第3章', '第2章: 第2章', '第1章: 第1章'])
    await select.selectOption({ label: '第2章: 第2章' })
    await expect.poll(() => resolve.innerText()).toContain('将记录到：第2章')
    await resolve.getByPlaceholder('描述伏笔是如何被解决的...').fill('玉佩合二为一')
    await resolve.getByRole('button', { name: /确认解决/ }).click()
    await expect.poll(() => dialog('标记伏笔为已解决').count()).toBe(0)

    const [resolved] = await invoke(page, 'get_foreshadowing', { bookId })
    expect(resolved).toMatchObject({ status: 'resolved', resolvedChapterId: chapters[1], resolvedChapterIndex: 2 })
    expect(resolved.resolutionHints).toContain('玉佩合二为一')
    await expect.poll(() => listCard('师父的玉佩').innerText()).toContain('✅ 已解决于: 第 2 章')
    await expect.poll(() => panelCard('师父的玉佩').count()).toBe(0)
    expect(dialogs.seen).toEqual([])
    dialogs.seen.length = 0
  })

  it('bounds a typed importance to ten; a book without chapters says why it cannot plant one', async () => {
    const bookId = await seedBook(page, '界限')
    await openBook(page, '界限')
    await goTo(page, '/writing/foreshadowing')
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    await dialog('新建伏笔').getByPlaceholder('请输入伏笔标题').fill('无处安放')
    await dialog('新建伏笔').getByRole('button', { name: '创建', exact: true }).click()
    await expect.poll(() => dialogs.seen.at(-1)?.message).toMatch(/^创建失败，请重试\n.*章节/)
    expect(await dialog('新建伏笔').getByPlaceholder('请输入伏笔标题').inputValue()).toBe('无处安放')
    // The typed form guards the way out.
    dialogs.answers.confirm = false
    await goTo(page, '/home')
    await expect.poll(() => dialogs.seen.at(-1)?.message).toBe('有未保存的修改，确定要离开吗？')
    await expect.poll(() => routeOf(page)).toBe('/writing/foreshadowing')
    dialogs.answers.confirm = true
    await dialog('新建伏笔').getByRole('button', { name: '取消' }).click()

    await seedChapters(page, bookId, 1)
    await openBook(page, '界限')
    await goTo(page, '/writing/foreshadowing')
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    const form = dialog('新建伏笔')
    await form.getByPlaceholder('请输入伏笔标题').fill('过高的重要度')
    await form.getByRole('spinbutton').fill('12')
    await form.getByRole('button', { name: '创建', exact: true }).click()
    await expect.poll(async () => (await invoke(page, 'get_foreshadowing', { bookId }))[0]?.importance).toBe(10)
  })
  it('opens the new-thread form ready for typing; a stray click asks before it drops the typed title', async () => {
    const bookId = await seedBook(page, '不丢字')
    await seedChapters(page, bookId, 1)
    await openBook(page, '不丢字')
    await goTo(page, '/writing/foreshadowing')
    const form = dialog('新建伏笔')
    const title = form.getByPlaceholder('请输入伏笔标题')
    const asked = () => dialogs.seen.filter((d) => d.message === '输入的内容尚未保存，确定要关闭吗？').length
    const before = asked()
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true)
    await page.keyboard.type('断剑')
    dialogs.answers.confirm = false
    // The backdrop, beside the box.
    await page.mouse.click(8, 8)
    await expect.poll(asked).toBe(before + 1)
    expect(await form.count()).toBe(1)
    expect(await title.inputValue()).toBe('断剑')
    dialogs.answers.confirm = true
    await form.getByRole('button', { name: '创建', exact: true }).click()
    await expect.poll(async () => (await invoke(page, 'get_foreshadowing', { bookId })).map((t) => t.title)).toEqual(['断剑'])
    await expect.poll(() => form.count()).toBe(0)
    // Untouched, it closes on the backdrop without a question.
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true)
    await page.mouse.click(8, 8)
    await expect.poll(() => form.count()).toBe(0)
    expect(asked()).toBe(before + 1)
  })

  it('at 1200×800 keeps the form\'s buttons in view while its body scrolls, and closes on Esc, the picker first', async () => {
    const bookId = await seedBook(page, '窗内')
    await seedChapters(page, bookId, 1)
    await seedCharacter(page, bookId, '林远', { roleType: 'protagonist', importance: 5 })
    await page.setViewportSize({ width: 1200, height: 800 })
    await openBook(page, '窗内')
    await goTo(page, '/writing/foreshadowing')
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    const form = dialog('新建伏笔')
    await expect.poll(() => form.count()).toBe(1)
    // What the pointer finds at each button's centre, as the window shows it now, unscrolled.
    const hit = (name) =>
      form.getByRole('button', { name, exact: true }).evaluate((button) => {
        const box = button.getBoundingClientRect()
        const x = box.left + box.width / 2
        const y = box.top + box.height / 2
        return x >= 0 && y >= 0 && x <= innerWidth && y <= innerHeight && button.contains(document.elementFromPoint(x, y))
      })
    expect([await hit('取消'), await hit('创建')]).toEqual([true, true])
    const body = form.locator('.modal-dialog__body')
    expect(await body.evaluate((el) => getComputedStyle(el).overflowY)).toBe('auto')

    await form.getByRole('button', { name: /选择关联角色/ }).click()
    await expect.poll(() => dialog('选择关联角色').count()).toBe(1)
    await page.keyboard.press('Escape')
    await expect.poll(() => dialog('选择关联角色').count()).toBe(0)
    expect(await form.count()).toBe(1)
    await page.keyboard.press('Escape')
    await expect.poll(() => form.count()).toBe(0)

    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    await form.getByPlaceholder('请输入伏笔标题').fill('窗内之约')
    expect(await hit('创建')).toBe(true)
    await form.getByRole('button', { name: '创建', exact: true }).click()
    await expect.poll(async () => (await invoke(page, 'get_foreshadowing', { bookId })).map((t) => t.title)).toEqual(['窗内之约'])
    await page.setViewportSize({ width: 1280, height: 720 })
  })
})
