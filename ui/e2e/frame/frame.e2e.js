import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, routeOf, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  answerDialogs(page)
})
afterAll(async () => {
  await browser?.close()
})

const crumbs = () => page.getByRole('navigation', { name: '面包屑' }).innerText()
const activeEntry = () =>
  page
    .getByRole('navigation', { name: '主导航' })
    .locator('[aria-current="page"]')
    .allInnerTexts()

describe('the frame', () => {
  it('keeps signed-out writers on the sign-in screen and sends unknown paths home', async () => {
    await page.evaluate(() => localStorage.removeItem('isAuthenticated'))
    for (const path of ['/', '/settings', '/books']) {
      await goTo(page, path)
      await expect.poll(() => routeOf(page), path).toBe('/login')
    }
    await page.evaluate(() => localStorage.setItem('isAuthenticated', 'true'))
    await goTo(page, '/')
    await expect.poll(() => routeOf(page)).toBe('/home')
    await goTo(page, '/login')
    await expect.poll(() => routeOf(page)).toBe('/home')
    await goTo(page, '/no/such/screen')
    await expect.poll(() => routeOf(page)).toBe('/home')
  })

  it('shows the writer, the breadcrumbs and the active sidebar entry', async () => {
    await goTo(page, '/settings')
    await expect.poll(crumbs).toMatch(/首页\s*\/\s*设置/)
    await expect.poll(activeEntry).toEqual([expect.stringContaining('设置')])
    await expect.poll(() => page.getByText('测试作家').count()).toBe(1)

    await page.getByRole('link', { name: '首页' }).first().click()
    await expect.poll(() => routeOf(page)).toBe('/home')
    await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '我的书籍' }).click()
    await expect.poll(() => routeOf(page)).toBe('/books')
    await expect.poll(crumbs).toMatch(/首页\s*\/\s*我的书籍/)

    await goTo(page, '/feedback')
    await expect.poll(crumbs).toBe('投诉与建议')
    const bookId = await seedBook(page, '面包屑之书')
    await goTo(page, `/writing/chapters/${bookId}`)
    await expect.poll(crumbs).toMatch(/首页\s*\/\s*我的书籍\s*\/\s*章节列表/)
    await page.getByRole('navigation', { name: '面包屑' }).getByRole('link', { name: '我的书籍' }).click()
    await expect.poll(() => routeOf(page)).toBe('/books')
  })

  it('shows the status bar only on the editing routes, with its starting figures', async () => {
    const bookId = await seedBook(page, '状态栏之书')
    await goTo(page, `/writing/chapter/${bookId}`)
    const bar = page.getByRole('status')
    await expect.poll(() => bar.innerText()).toMatch(/0 字[\s\S]*已保存/)
    expect(await bar.innerText()).not.toContain('章')
    expect(await activeEntry()).toEqual([])
    await goTo(page, '/settings')
    await expect.poll(() => page.getByRole('status').count()).toBe(0)
  })

  it('switches the theme with Ctrl+, and keeps it across a reload', async () => {
    await goTo(page, '/home')
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'))
    await expect.poll(theme).toBe('reading')
    await page.keyboard.press('Control+Comma')
    await expect.poll(theme).toBe('dark')
    await page.reload()
    await expect.poll(theme).toBe('dark')
    await page.getByRole('button', { name: '切换主题' }).click()
    await expect.poll(theme).toBe('reading')
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('settings'))).theme).toBe('reading')
  })

  it('filters the palette, moves with the arrows, opens with Enter and says when nothing matches', async () => {
    await goTo(page, '/home')
    await page.keyboard.press('Control+k')
    const field = page.getByPlaceholder('输入命令或搜索...')
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true)
    const options = page.getByRole('option')
    await expect.poll(() => options.count()).toBe(9)

    await field.fill('导航')
    await expect.poll(() => options.count()).toBe(7)
    await field.press('ArrowUp')
    await expect.poll(() => page.locator('[role="option"][aria-selected="true"]').innerText()).toContain('设置')
    await field.press('ArrowDown')
    await field.press('ArrowDown')
    await expect
      .poll(() => page.locator('[role="option"][aria-selected="true"]').innerText())
      .toContain('我的书籍')
    await field.press('Enter')
    await expect.poll(() => routeOf(page)).toBe('/books')
    await expect.poll(() => page.getByRole('dialog', { name: '命令面板' }).count()).toBe(0)

    await page.keyboard.press('Control+k')
    await field.fill('没有这种命令')
    await expect.poll(() => page.getByText('没有找到匹配的命令').count()).toBe(1)
    await field.press('Enter')
    expect(routeOf(page)).toBe('/books')
    await field.press('Escape')
    await expect.poll(() => page.getByRole('dialog', { name: '命令面板' }).count()).toBe(0)
  })

  it('opens the palette from the header hint; Enter runs the shown selection after the pointer chose in a longer list', async () => {
    await goTo(page, '/home')
    const hint = page.locator('.header-bar__palette')
    expect((await hint.innerText()).trim()).toBe('Ctrl+K')
    await hint.click()
    const options = page.getByRole('option')
    await expect.poll(() => options.count()).toBe(9)
    // The pointer rests on the last entry, then the search leaves one entry.
    await options.last().hover()
    await expect.poll(() => options.last().getAttribute('aria-selected')).toBe('true')
    const field = page.getByPlaceholder('输入命令或搜索...')
    await field.fill('我的书籍')
    await expect.poll(() => options.count()).toBe(1)
    await expect.poll(() => page.locator('[role="option"][aria-selected="true"]').innerText()).toContain('我的书籍')
    await field.press('Enter')
    await expect.poll(() => routeOf(page)).toBe('/books')
    await expect.poll(() => page.getByRole('dialog', { name: '命令面板' }).count()).toBe(0)
  })

  it('draws a sidebar tooltip beside the sidebar, clear of every other entry, expanded and collapsed', async () => {
    await goTo(page, '/home')
    const sidebar = page.getByRole('complementary', { name: '侧边栏' })
    const tip = page.getByRole('tooltip')
    const boxes = () =>
      sidebar.locator('a, button').evaluateAll((els) =>
        els.map((el) => {
          const { left, top, right, bottom } = el.getBoundingClientRect()
          return { name: el.getAttribute('aria-label'), left, top, right, bottom }
        }),
      )
    const overlaps = (a, b) => Math.min(a.right, b.right) > Math.max(a.left, b.left) && Math.min(a.bottom, b.bottom) > Math.max(a.top, b.top)
    const fold = sidebar.getByRole('button', { name: '折叠/展开' })
    for (const collapsed of [false, true]) {
      if (collapsed) {
        await fold.click()
        await expect.poll(async () => (await sidebar.boundingBox()).width).toBe(64)
      }
      for (const [role, name] of [['link', '我的书籍'], ['link', '首页'], ['button', '折叠/展开'], ['button', '切换主题']]) {
        const control = sidebar.getByRole(role, { name, exact: true })
        await control.hover()
        await expect.poll(() => tip.innerText(), `${name}, collapsed ${collapsed}`).toBe(name)
        const { x, y, width, height } = await tip.boundingBox()
        const shown = { left: x, top: y, right: x + width, bottom: y + height }
        const others = (await boxes()).filter((b) => b.name !== name)
        expect(others.map((b) => b.name)).toContain('设置')
        expect(others.filter((b) => overlaps(shown, b)).map((b) => b.name), `${name}, collapsed ${collapsed}`).toEqual([])
        expect(await control.getAttribute('aria-describedby')).toBe(await tip.getAttribute('id'))
        // Level with its own entry, and gone once the pointer leaves.
        const own = await control.boundingBox()
        expect(Math.abs(y + height / 2 - (own.y + own.height / 2))).toBeLessThan(1)
        await page.mouse.move(700, 400)
        await expect.poll(() => tip.count()).toBe(0)
      }
    }
    await fold.click()
    await expect.poll(async () => (await sidebar.boundingBox()).width).toBe(180)
  })

  it('signs out to the sign-in screen and removes the native stored user', async () => {
    await goTo(page, '/home')
    await page.getByRole('button', { name: '退出登录' }).click()
    await expect.poll(() => routeOf(page)).toBe('/login')
    expect(await page.evaluate(() => localStorage.getItem('isAuthenticated'))).toBeNull()
    await goTo(page, '/books')
    await expect.poll(() => routeOf(page)).toBe('/login')
    expect(await invoke(page, 'get_stored_user').catch((e) => `E${e}`)).toBeNull()
  })
})
