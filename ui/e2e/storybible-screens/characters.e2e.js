import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, openApp, openBook, seedBook } from '../support/app'
import { seedCharacter, seedRelationship, seedState } from '../support/storyBible'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
})
afterAll(async () => {
  await browser?.close()
})

const cards = () => page.locator('.character-card')
const card = (name) => page.locator('.character-card', { has: page.getByRole('heading', { name, exact: true }) })
const trust = (cardName, target) =>
  card(cardName).locator('.character-card__relation', { hasText: target }).locator('.character-card__trust')

describe('the character screen', () => {
  it('orders by importance with stars, state lines and trust chips in their bands', async () => {
    const bookId = await seedBook(page, '星河')
    const lin = await seedCharacter(page, bookId, '林远', { roleType: 'protagonist', importance: 5, personality: '沉稳' })
    const su = await seedCharacter(page, bookId, '苏晴', { roleType: 'antagonist', importance: 4 })
    const zhou = await seedCharacter(page, bookId, '老周', { roleType: '路人', importance: 2 })
    await seedState(page, bookId, lin, { physical: '左臂受伤', motivation: '寻找师父' })
    await seedRelationship(page, bookId, lin, su, '宿敌', -6, '旧怨难消')
    await seedRelationship(page, bookId, lin, zhou, '旧识', 0)
    await seedRelationship(page, bookId, lin, 'no-such-character', '故人', 3)
    await seedRelationship(page, bookId, su, lin, '利用', -1)
    await seedRelationship(page, bookId, zhou, lin, '追随', 5)

    await openBook(page, '星河')
    await goTo(page, '/writing/characters')
    await expect.poll(() => cards().count()).toBe(3)
    expect(await cards().locator('.character-card__name').allInnerTexts()).toEqual(['林远', '苏晴', '老周'])
    expect(await cards().locator('.character-card__stars').allInnerTexts()).toEqual(['★★★★★', '★★★★☆', '★★☆☆☆'])
    expect(await cards().locator('.character-card__role').allInnerTexts()).toEqual(['主角', '反派', '配角'])

    expect(await card('林远').innerText()).toContain('身体：左臂受伤')
    expect(await card('林远').innerText()).toContain('动机：寻找师父')
    expect(await card('林远').innerText()).not.toContain('心理：')
    expect(await card('林远').innerText()).toContain('性格：沉稳')

    const chip = async (locator) => ({
      text: await locator.innerText(),
      color: await locator.evaluate((el) => getComputedStyle(el).color),
    })
    expect(await chip(trust('林远', '苏晴'))).toEqual({ text: '信任: -6', color: 'rgb(201, 75, 75)' })
    expect(await trust('林远', '老周').count()).toBe(0)
    expect(await chip(trust('林远', '未知角色'))).toEqual({ text: '信任: +3', color: 'rgb(107, 155, 122)' })
    expect(await chip(trust('老周', '林远'))).toEqual({ text: '信任: +5', color: 'rgb(74, 124, 89)' })
    // ±1 takes the theme's neutral tertiary text colour.
    expect(await chip(trust('苏晴', '林远'))).toEqual({ text: '信任: -1', color: 'rgb(140, 134, 127)' })
  })

  it('shows the empty text for a book without characters, none of the previous book', async () => {
    await seedBook(page, '空白之书')
    await openBook(page, '空白之书')
    await goTo(page, '/writing/characters')
    await expect.poll(() => page.getByText('暂无角色数据').count()).toBe(1)
    expect(await page.getByText('保存章节后将自动生成角色信息').count()).toBe(1)
    expect(await cards().count()).toBe(0)
  })
})
