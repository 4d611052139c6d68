import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, openApp, openBook, seedBook } from '../support/app'
import { seedCharacter, seedRelationship } from '../support/storyBible'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
})
afterAll(async () => {
  await browser?.close()
})

// The graph's viewport as Vue Flow draws it: translate(x, y) scale(zoom).
async function viewport() {
  const transform = await page.locator('.vue-flow__transformationpane').evaluate((el) => el.style.transform)
  const m = transform.match(/translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)/)
  return m ? { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) } : null
}

describe('the relationship graph', () => {
  it('draws two characters around the hub with one edge styled by trust, fitted to a usable zoom', async () => {
    const bookId = await seedBook(page, '双生')
    const master = await seedCharacter(page, bookId, '师父', { roleType: 'protagonist', importance: 5 })
    const pupil = await seedCharacter(page, bookId, '徒弟', { roleType: 'supporting', importance: 3 })
    await seedRelationship(page, bookId, master, pupil, '师徒', 9)

    await openBook(page, '双生')
    await goTo(page, '/analysis/relationships')
    const edges = page.locator('.relationship-edge__path')
    await expect.poll(() => edges.count()).toBe(1)
    expect(await edges.first().getAttribute('stroke')).toBe('#6B9B7A')
    expect(await edges.first().getAttribute('stroke-width')).toBe('3')
    expect(await edges.first().getAttribute('stroke-dasharray')).toBe('10')
    expect(await edges.first().getAttribute('opacity')).toBe('0.9')
    // The labels show once the fit's move has ended.
    await expect.poll(() => page.locator('.relationship-edge__label').innerText()).toMatch(/师徒\s*9/)

    // The first of two equal hubs is centred on (500, 350); the other sits to its right at 220.
    const position = (id) =>
      page.locator(`.vue-flow__node[data-id="${id}"]`).evaluate((el) => el.style.transform)
    expect(await position(master)).toBe('translate(420px, 310px)')
    expect(await position(pupil)).toBe('translate(640px, 310px)')

    // The fit with a 50 px margin: the nodes span 380 x 80, so the zoom is whatever fits the
    // pane within 0.2..2, never the minimum a share-of-view padding would give.
    const pane = await page.locator('.vue-flow').boundingBox()
    const expected = Math.min(2, Math.max(0.2, Math.min((pane.width - 100) / 380, (pane.height - 100) / 80)))
    expect(expected).toBeGreaterThan(0.2)
    await expect.poll(async () => (await viewport())?.zoom).toBeCloseTo(expected, 2)
    expect(await page.getByText('暂无角色关系数据').count()).toBe(0)
  })
})
