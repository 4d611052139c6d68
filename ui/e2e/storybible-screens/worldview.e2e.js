import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke, openApp, openBook, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
})
afterAll(async () => {
  await browser?.close()
})

const tab = (key) => page.locator(`[data-tab="${key}"]`)
const counts = async () => {
  const out = {}
  for (const key of ['location', 'faction', 'rule', 'item', 'quest']) {
    out[key] = Number(await tab(key).locator('.world-view__count').innerText())
  }
  return out
}

describe('the worldview screen', () => {
  it('counts each tab and shows its cards; a second, empty book shows none of them', async () => {
    const bookId = await seedBook(page, '九州')
    await invoke(page, 'create_location', { bookId, name: '青云城', description: '群山之巅的城', firstChapterIndex: 1, importance: 5 })
    await invoke(page, 'create_location', { bookId, name: '落霞镇', description: null, firstChapterIndex: 2, importance: 1 })
    await invoke(page, 'create_rule', { bookId, name: '灵力守恒', description: '灵力不可凭空生灭', firstChapterIndex: 1, importance: 3 })
    await invoke(page, 'create_faction', { bookId, name: '天机阁', description: '掌天下消息', leaderCharacterId: null, firstChapterIndex: 1, importance: 3 })
    await invoke(page, 'create_quest', {
      bookId,
      name: '寻找师父',
      description: '师父失踪三年',
      status: 'in_progress',
      lineType: 'main',
      relatedCharacterIds: [],
      relatedElementIds: [],
      dependsOnIds: [],
      startChapterIndex: 3,
      endChapterIndex: null,
      priority: 3,
    })

    await seedBook(page, '空山')
    await openBook(page, '九州')
    await goTo(page, '/writing/worldview')
    await expect.poll(counts).toEqual({ location: 2, faction: 1, rule: 1, item: 0, quest: 1 })
    expect(await tab('location').getAttribute('aria-selected')).toBe('true')
    expect(await page.locator('.worldview-card__title').allInnerTexts()).toEqual(
      expect.arrayContaining(['青云城', '落霞镇']),
    )

    await tab('rule').click()
    await expect.poll(() => page.locator('.worldview-card__title').allInnerTexts()).toEqual(['灵力守恒'])
    await tab('faction').click()
    await expect.poll(() => page.locator('.world-view__faction').innerText()).toContain('天机阁')
    await tab('item').click()
    await expect.poll(() => page.getByText('还没有物品').count()).toBe(1)
    await tab('quest').click()
    const quest = page.locator('.quest-card')
    await expect.poll(() => quest.count()).toBe(1)
    expect(await quest.innerText()).toContain('进行中')
    expect(await quest.innerText()).toContain('主线任务')
    expect(await quest.innerText()).toContain('📖 开始章节：第 3 章')
    expect(await quest.innerText()).not.toContain('结束章节')
    expect(await quest.innerText()).toContain('优先级：●●●○○○○○○○')

    await openBook(page, '空山')
    await goTo(page, '/writing/worldview')
    await expect.poll(counts).toEqual({ location: 0, faction: 0, rule: 0, item: 0, quest: 0 })
    await expect.poll(() => page.getByText('还没有地点').count()).toBe(1)
    expect(await page.getByText('青云城').count()).toBe(0)
    await tab('quest').click()
    await expect.poll(() => page.getByText('还没有任务').count()).toBe(1)
  })
})
