import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, openBook, seedBook } from '../support/app'
import { seedChapters } from '../support/storyBible'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
})
afterAll(async () => {
  await browser?.close()
})

const circles = () => page.locator('.timeline-nav__circle')
const nodes = () => page.locator('.node-card')
const editDialog = () => page.getByRole('dialog', { name: '编辑时间线事件' })

describe('the timeline screen', () => {
  it('pages 45 chapters by 20 and bounds a jump by what is loaded', async () => {
    const bookId = await seedBook(page, '长河')
    const chapters = await seedChapters(page, bookId, 45)
    await invoke(page, 'create_timeline_event', {
      bookId,
      chapterId: chapters[0],
      chapterIndex: 1,
      eventType: 'important_event',
      description: '少年离开村庄',
    })

    await openBook(page, '长河')
    await goTo(page, '/analysis/timeline')
    await expect.poll(() => circles().count()).toBe(20)
    expect(await nodes().count()).toBe(20)

    const jump = page.getByPlaceholder('跳转')
    await jump.fill('21')
    await page.getByRole('button', { name: '跳转', exact: true }).click()
    await expect.poll(() => page.getByRole('alert').innerText()).toBe('请输入 1-20 之间的章节号')
    await jump.fill('0')
    await jump.press('Enter')
    await expect.poll(() => page.getByRole('alert').innerText()).toBe('请输入 1-20 之间的章节号')
    await jump.fill('7')
    await jump.press('Enter')
    await expect.poll(() => page.getByRole('alert').count()).toBe(0)
    await expect.poll(() => page.locator('.timeline-nav__circle--active').innerText()).toBe('7')

    await page.getByRole('button', { name: '加载更多 (还有 25 章)' }).click()
    await expect.poll(() => circles().count()).toBeGreaterThanOrEqual(40)
    // Reaching the end of the column loads the rest by itself, so the button may be gone.
    if ((await circles().count()) < 45) {
      await page.getByRole('button', { name: '加载更多 (还有 5 章)' }).click({ timeout: 1500 }).catch(() => {})
    }
    await expect.poll(() => circles().count()).toBe(45)
    await expect.poll(() => page.getByText('已加载全部章节').count()).toBe(1)
    expect(await nodes().count()).toBe(45)
    await jump.fill('46')
    await jump.press('Enter')
    await expect.poll(() => page.getByRole('alert').innerText()).toBe('请输入 1-45 之间的章节号')
  })

  it('edits an event with affected characters and deletes only on a second press within 3 s', async () => {
    await page.clock.install()
    const bookId = await seedBook(page, '短歌')
    const [chapterId] = await seedChapters(page, bookId, 2)
    await invoke(page, 'create_timeline_event', {
      bookId,
      chapterId,
      chapterIndex: 1,
      eventType: 'time_change',
      description: '一夜过去',
      durationHours: 8,
    })

    await openBook(page, '短歌')
    await goTo(page, '/analysis/timeline')
    const event = page.locator('.event-card', { hasText: '一夜过去' })
    await expect.poll(() => event.innerText()).toContain('⏱️ 8小时')
    await event.click({ button: 'right' })
    const dialog = editDialog()
    await expect.poll(() => dialog.locator('[data-field="chapter"]').innerText()).toBe('第1章: 第1章')
    expect(await dialog.locator('[data-field="type"]').innerText()).toContain('时间变化')
    await dialog.getByPlaceholder('请描述这个时间线事件...').fill('一夜过去，天已破晓')
    await dialog.getByPlaceholder('例如：张三, 李四, 王五（逗号分隔）').fill('张三, 李四 ,')
    await dialog.getByRole('spinbutton').fill('9')
    await dialog.getByRole('button', { name: '保存修改' }).click()
    await expect.poll(() => editDialog().count()).toBe(0)

    const [stored] = await invoke(page, 'get_timeline_events', { bookId })
    expect(stored).toMatchObject({ description: '一夜过去，天已破晓', durationHours: 9, affectedCharacters: '["张三","李四"]' })
    const edited = page.locator('.event-card', { hasText: '天已破晓' })
    await expect.poll(() => edited.innerText()).toContain('👤 张三, 李四')

    await edited.click({ button: 'right' })
    await editDialog().getByRole('button', { name: '删除事件' }).click()
    await expect.poll(() => editDialog().getByRole('button', { name: '确认删除？' }).count()).toBe(1)
    await page.clock.runFor(3100)
    await expect.poll(() => editDialog().getByRole('button', { name: '删除事件' }).count()).toBe(1)
    await editDialog().getByRole('button', { name: '删除事件' }).click()
    expect(await invoke(page, 'get_timeline_events', { bookId })).toHaveLength(1)

    await editDialog().getByRole('button', { name: '确认删除？' }).click()
    await expect.poll(() => editDialog().count()).toBe(0)
    expect(await invoke(page, 'get_timeline_events', { bookId })).toHaveLength(0)
    await expect.poll(() => page.getByText('还没有时间线事件').count()).toBe(1)
  })
})
