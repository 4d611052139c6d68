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
    // Dashes of 10 running one cycle a second, as drawn (the library's style sheet has a rule of
    // its own for an animated edge).
    const dashes = await edges.first().evaluate((path) => {
      const style = getComputedStyle(path)
      return [style.strokeDasharray.replace('px', ''), style.animationDuration, style.animationIterationCount]
    })
    expect(dashes).toEqual(['10', '1s', 'infinite'])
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

    // Under the pointer, on a dash of the curve a quarter along it, the edge gains its shadow and its label
    // grows; away from it, neither. This short edge's label lies over most of it: the label
    // takes no pointer here, so that the curve alone is what the pointer meets.
    await page.addStyleTag({ content: '.relationship-edge__label { pointer-events: none !important }' })
    await page.addStyleTag({ content: '.relationship-edge__path { animation-play-state: paused !important }' })
    const onCurve = await edges.first().evaluate((path) => {
      // A quarter along, moved on to the middle of a dash (10 drawn, 10 not, from the offset).
      const offset = parseFloat(getComputedStyle(path).strokeDashoffset) || 0
      let at = path.getTotalLength() / 4
      const intoPattern = (length) => (((length + offset) % 20) + 20) % 20
      for (let i = 0; i < 20 && Math.abs(intoPattern(at) - 5) > 0.5; i += 1) at += 1
      const p = path.getPointAtLength(at)
      const m = path.getScreenCTM()
      return { x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f }
    })
    const hovered = () => page.evaluate(() => [document.querySelector('.relationship-edge--hover') !== null, document.querySelector('.relationship-edge__label--hover') !== null])
    await page.mouse.move(onCurve.x, onCurve.y)
    await expect.poll(hovered).toEqual([true, true])
    expect(await edges.first().evaluate((path) => getComputedStyle(path).filter)).toMatch(/drop-shadow/)
    await page.mouse.move(pane.x + 5, pane.y + 5)
    await expect.poll(hovered).toEqual([false, false])
  })
})
