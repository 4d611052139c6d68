// Screens that must stay whole when part of what they show cannot be had: the timeline without
// its events, the home screen with nothing to offer; and two display details that were wrong
// (the picker's unknown role, the settings' labels).
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { failCommand, goTo, openBook, restoreCommands, routeOf, seedBook } from '../support/app'
import { setScript } from '../support/service'
import { seedChapters, seedCharacter } from '../support/storyBible'
import { openScreen, poll } from '../service-screens/screens'

const baseUrl = inject('baseUrl')
let browser
let page
const logged = []

beforeAll(async () => {
  await setScript(baseUrl, { GetHotIdeas: { reply: { ideas: [] } }, GetTools: { reply: { tools: [] } } })
  ;({ browser, page } = await openScreen(baseUrl, '/home'))
  page.on('console', (m) => logged.push(m.text()))
})
afterEach(() => restoreCommands(baseUrl))
afterAll(async () => {
  await browser?.close()
})

describe('screens with nothing or part to show', () => {
  it('home says there are no ideas and no tools, with no link to more', async () => {
    await poll(() => page.getByText('暂无热门灵感').count()).toBe(1)
    await poll(() => page.getByText('暂无可用工具').count()).toBe(1)
    expect(await page.getByRole('link', { name: '查看更多' }).count()).toBe(0)
  })

  it('the timeline keeps its chapters, the first chosen, when the events cannot be read', async () => {
    const bookId = await seedBook(page, '无事之河')
    await seedChapters(page, bookId, 3)
    await openBook(page, '无事之河')
    await failCommand(baseUrl, 'get_timeline_events', '事件表损坏')
    await goTo(page, '/analysis/timeline')
    // No events were loaded, so the screen offers to add one, not an error, and its chapters
    // are all there to add it to.
    await poll(() => page.getByText('还没有时间线事件').count()).toBe(1)
    await poll(() => logged.some((l) => l.startsWith('预加载事件失败:') && l.includes('事件表损坏'))).toBe(true)
    expect(await page.getByText('加载时间线数据失败', { exact: false }).count()).toBe(0)
    await page.getByRole('button', { name: '手动添加事件' }).click()
    const chapter = page.getByRole('dialog', { name: '添加时间线事件' }).getByRole('combobox').first()
    expect((await chapter.locator('option').allInnerTexts()).map((t) => t.trim())).toEqual([
      '第1章: 第1章',
      '第2章: 第2章',
      '第3章: 第3章',
    ])
    expect(await chapter.evaluate((el) => el.selectedIndex)).toBe(0)
    await page.keyboard.press('Escape')
  })

  it('the character picker shows a role outside the four as stored, in grey', async () => {
    const bookId = await seedBook(page, '旁人')
    await seedCharacter(page, bookId, '林远', { roleType: 'protagonist', importance: 5 })
    await seedCharacter(page, bookId, '路人甲', { roleType: 'mentioned', importance: 1 })
    await openBook(page, '旁人')
    await goTo(page, '/writing/foreshadowing')
    await page.getByRole('button', { name: '+ 新建伏笔' }).click()
    await page.getByRole('dialog', { name: '新建伏笔' }).getByRole('button', { name: /选择关联角色/ }).click()
    const picker = page.getByRole('dialog', { name: '选择关联角色' })
    const row = (name) => picker.locator('label', { hasText: name })
    await poll(() => row('路人甲').count()).toBe(1)
    const badge = async (name) => {
      const text = await row(name).innerText()
      return text.replace(name, '').trim()
    }
    expect(await badge('林远')).toBe('主角')
    expect(await badge('路人甲')).toBe('mentioned')
    const colour = await row('路人甲').getByText('mentioned', { exact: true }).evaluate((el) => getComputedStyle(el).color)
    expect(colour).toBe('rgb(55, 65, 81)')
    await picker.getByRole('button', { name: '取消' }).click()
  })

  it('settings names the theme, switches it, and shows the stored font size', async () => {
    // The stored settings are read when the app starts, so the page is reloaded, and on the
    // settings screen itself: a hash set while the reloaded router makes its first move is
    // dropped by it (the address changes, the screen does not), and that first move would
    // be to the previous story's book screen, which, with no book chosen after a reload,
    // sends the page home.
    await goTo(page, '/settings')
    await poll(() => page.locator('[data-test="font-size"]').count()).toBe(1)
    await page.evaluate(() => localStorage.setItem('settings', JSON.stringify({ theme: 'reading', fontSize: 18 })))
    await page.reload()
    await poll(() => routeOf(page)).toBe('/settings')
    const theme = page.getByRole('button', { name: '护眼模式' })
    await poll(() => theme.count()).toBe(1)
    expect(await page.locator('[data-test="font-size"]').innerText()).toBe('18px')
    await theme.click()
    await poll(() => page.getByRole('button', { name: '暗色模式' }).count()).toBe(1)
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark')
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('settings'))).theme).toBe('dark')
  })
})
