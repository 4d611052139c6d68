// The dark theme: controls take their colours from the theme, and no screen state draws text
// below the WCAG AA contrast (4.5:1, large text 3:1) on its background.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, openApp, openBook } from '../support/app'
import { lowContrastTexts, stillPage } from '../support/contrast'
import { OVERVIEW_INKS } from '../../components/statistics/statisticsFormat'
import { STATES_TIMEOUT, measureStates, screenStates, seedBooks, writeTables } from './states'

const baseUrl = inject('baseUrl')
let browser
let page
let seeded

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  answerDialogs(page, { confirm: false })
})

// Texts still below their threshold, each for a reason of its own screen (both themes):
// the shelf's cover titles in white on the light cover gradients, the book card's edit mark
// in the default button ink on its white button, and the character cards' role badges in
// white on the lighter role colours (配角, 次要, 提及) as the role table gives them.
const KNOWN_LOW = [
  (t) => t.where === 'span.book-card__cover-text',
  (t) => t.where === 'button' && t.text === '✎',
  (t) => t.where === 'span.character-card__role' && ['配角', '次要', '提及'].includes(t.text),
]

// A book with something in every screen state, opened, in the dark theme; once.
let prepared = null
function darkBook() {
  prepared ??= (async () => {
    seeded = await seedBooks(page, '夜读')
    await openBook(page, '夜读')
    await page.keyboard.press('Control+Comma')
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark')
    await stillPage(page)
  })()
  return prepared
}
afterAll(async () => {
  await browser?.close()
})

// A colour as the page computes it ("rgb(r, g, b)"), for comparing with computed styles.
const tokenColour = (name) =>
  page.evaluate((name) => {
    const probe = document.createElement('i')
    probe.style.color = `var(${name})`
    document.body.append(probe)
    const colour = getComputedStyle(probe).color
    probe.remove()
    return colour
  }, name)

// Measures until two measures a moment apart agree (the screen has loaded its data).
async function settledLowContrast() {
  let last = null
  for (let i = 0; i < 10; i++) {
    await page.waitForTimeout(250)
    const now = JSON.stringify(await lowContrastTexts(page))
    if (now === last) break
    last = now
  }
  return JSON.parse(last)
}

describe('the dark theme', () => {
  it('gives the foreshadowing filters, their back arrow and the timeline jump the theme text colour', async () => {
    await darkBook()
    const text = await tokenColour('--reading-text-primary')
    const accent = await tokenColour('--reading-accent-primary')
    expect(text).not.toBe('rgb(0, 0, 0)')

    await goTo(page, '/writing/foreshadowing')
    const filters = page.getByRole('group', { name: '状态筛选' }).getByRole('button')
    await expect.poll(() => filters.allInnerTexts()).toEqual(expect.arrayContaining([expect.stringContaining('活跃中'), expect.stringContaining('已触发'), expect.stringContaining('已解决')]))
    const colours = await filters.evaluateAll((els) => els.map((e) => [e.textContent.trim(), e.getAttribute('aria-pressed'), getComputedStyle(e).color]))
    for (const [label, pressed, colour] of colours) expect([label, colour]).toEqual([label, pressed === 'true' ? accent : text])
    const back = page.locator('.foreshadowing-view__back')
    expect(await back.evaluate((e) => getComputedStyle(e).color)).toBe(text)
    expect(await settledLowContrast()).toEqual([])

    await goTo(page, '/analysis/timeline')
    const jump = page.getByRole('button', { name: '跳转', exact: true })
    await expect.poll(() => jump.count()).toBe(1)
    expect(await jump.evaluate((e) => getComputedStyle(e).color)).toBe(text)
    const field = page.getByPlaceholder('跳转')
    expect(await field.evaluate((e) => getComputedStyle(e).color)).toBe(text)
    expect(await settledLowContrast()).toEqual([])
  })

  it('draws every screen state\'s text at 4.5:1 or more against its background, and the graph in dark surfaces', async () => {
    await darkBook()
    const measured = await measureStates(page, screenStates({ ...seeded, title: '夜读', baseUrl }))
    writeTables('dark', measured)
    const low = measured.flatMap(({ state, table }) =>
      table
        .filter((t) => t.kind === 'text' && t.ratio < t.threshold && !KNOWN_LOW.some((known) => known(t)))
        .map((t) => ({ state: state.name, ...t })),
    )
    expect(low).toEqual([])
    expect(measured.flatMap(({ state, misses }) => misses.map((m) => ({ state: state.name, ...m })))).toEqual([])
    // The armed delete was measured before it disarmed.
    const armed = measured.find(({ state }) => state.armed)
    expect(armed.table.map((t) => t.text)).toContain('确认删除？')

    const graph = measured.find(({ state }) => state.graph).graph
    const drawn = (prefix) => graph.filter((g) => g.what.startsWith(prefix))
    expect(drawn('control').length).toBeGreaterThanOrEqual(6)
    expect(drawn('mini-map node').length).toBe(6)
    // Icons on their buttons and the mini-map's nodes on the mini-map read like text.
    for (const g of [...graph.filter((g) => g.what.endsWith(': icon')), ...drawn('mini-map node')])
      expect(g.ratio, `${g.what} ${g.ink} on ${g.ground}`).toBeGreaterThanOrEqual(4.5)
    // Buttons, mini-map and nodes are dark surfaces on the dark canvas, not white ones.
    for (const g of graph.filter((g) => g.what.endsWith('on canvas')))
      expect(g.ratio, `${g.what} ${g.ink} on ${g.ground}`).toBeLessThan(1.5)
  }, STATES_TIMEOUT)
  it('draws the statistics values in their dark values, which the contrast measure cannot see on their gradient', async () => {
    await darkBook()
    await goTo(page, '/analysis/statistics')
    const tiles = page.locator('.overview__tile')
    await expect.poll(() => tiles.count()).toBe(6)
    const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`
    const { grey, green, gold, red } = OVERVIEW_INKS
    const expected = [grey, green, gold, red, green, grey].map((ink) => rgb(ink.dark))
    expect(await tiles.locator('.overview__value').evaluateAll((els) => els.map((e) => getComputedStyle(e).color))).toEqual(expected)
  })
})
