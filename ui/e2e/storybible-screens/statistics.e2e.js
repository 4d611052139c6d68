import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, openBook, routeOf, seedBook } from '../support/app'
import { seedChapters, seedCharacter, watchCommands } from '../support/storyBible'

const baseUrl = inject('baseUrl')
let browser
let page
let sent

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  sent = await watchCommands(page)
})
afterAll(async () => {
  await browser?.close()
})

const sentOf = (cmd) => sent.filter((c) => c.cmd === cmd)

describe('the analysis hub', () => {
  it('leads to each of its screens', async () => {
    await seedBook(page, '枢纽')
    await openBook(page, '枢纽')
    for (const [title, route] of [
      ['角色关系', '/analysis/relationships'],
      ['时间线', '/analysis/timeline'],
      ['伏笔追踪', '/writing/foreshadowing'],
      ['写作统计', '/analysis/statistics'],
    ]) {
      await goTo(page, '/analysis')
      await page.getByRole('button', { name: new RegExp(`${title}\\s`) }).click()
      await expect.poll(() => routeOf(page)).toBe(route)
    }
    await goTo(page, '/analysis')
    await page.getByRole('button', { name: '返回写作' }).click()
    await expect.poll(() => routeOf(page)).toBe('/writing')
  })
})

describe('the statistics screen', () => {
  it('shows compact numbers, asks again for each day range and scales the frequency bars', async () => {
    const bookId = await seedBook(page, '长卷')
    const [first] = await seedChapters(page, bookId, 1, '字'.repeat(12345))
    await seedChapters(page, bookId, 1, '短')
    const names = ['甲', '乙', '丙']
    const counts = [4, 2, 1]
    for (const [i, name] of names.entries()) {
      const id = await seedCharacter(page, bookId, name)
      for (let n = 0; n < counts[i]; n++) {
        await invoke(page, 'create_presence_log', {
          request: { book_id: bookId, character_id: id, chapter_id: String(first), chapter_index: 1, presence_type: 'appear', action_summary: '' },
        })
      }
    }

    sent.length = 0
    await openBook(page, '长卷')
    await goTo(page, '/analysis/statistics')
    const tile = (caption) => page.locator(`.overview__tile[data-caption="${caption}"] .overview__value`)
    await expect.poll(() => tile('总字数').innerText()).toBe('12.3k')
    expect(await tile('章节数').innerText()).toBe('2')
    expect(await page.locator('.efficiency__row[data-row="今日字数"] dd').innerText()).toBe('12.3k 字')
    expect(sentOf('get_writing_stats')).toHaveLength(1)

    await expect.poll(() => sentOf('get_writing_speed_data').map((c) => c.args.days)).toEqual([30])
    for (const [label, days] of [['最近7天', 7], ['全部', -1], ['最近30天', 30]]) {
      await page.getByRole('button', { name: label, exact: true }).click()
      await expect.poll(() => sentOf('get_writing_speed_data').at(-1)?.args.days).toBe(days)
      // The chart is drawn again each time, as SVG with today's point.
      await expect.poll(() => page.locator('[data-chart="word-count-trend"] svg path').count()).toBeGreaterThan(0)
    }

    await expect.poll(() => page.getByRole('heading', { name: '角色出场频率 TOP3' }).count()).toBe(1)
    const widths = await page.locator('.frequency__bar').evaluateAll((bars) => bars.map((b) => b.style.width))
    expect(widths).toEqual(['100%', '50%', '25%'])
    expect(await page.locator('.frequency__count').allInnerTexts()).toEqual(['4次', '2次', '1次'])
  })

  it('shows the empty chart and list for a book without chapters or characters', async () => {
    await seedBook(page, '白纸')
    await openBook(page, '白纸')
    await goTo(page, '/analysis/statistics')
    const chart = page.locator('[data-chart="word-count-trend"]')
    await expect.poll(() => chart.locator('svg text', { hasText: '暂无数据' }).count()).toBe(1)
    await expect.poll(() => page.getByText('暂无角色数据').count()).toBe(1)
    expect(await page.getByRole('heading', { name: '角色出场频率 TOP0' }).count()).toBe(1)
  })
})
