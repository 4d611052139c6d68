// The light ("reading") theme over the same screen states as the dark one: the texts in a
// table's fixed colour are drawn in it (no screen's own rule wins over it), and the bright
// status grounds carry dark text, which reads on them in both themes.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, openApp, openBook } from '../support/app'
import { stillPage } from '../support/contrast'
import { EVENT_TYPES } from '../../components/timeline/timelineDisplay'
import { STATES_TIMEOUT, measureStates, screenStates, seedBooks, writeTables } from './states'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  answerDialogs(page, { confirm: false })
})
afterAll(async () => {
  await browser?.close()
})

const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`

describe('the light theme', () => {
  it('draws fixed-colour texts in their table colours and status badges at 4.5:1 on every screen state', async () => {
    const seeded = await seedBooks(page, '晨读')
    await openBook(page, '晨读')
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('reading')
    await stillPage(page)
    const states = screenStates({ ...seeded, title: '晨读', baseUrl })
    // The chosen event type of the quick-add dialog, as the states reach each one.
    const chosen = []
    for (const state of states.filter((s) => s.name.includes('quick add'))) {
      const enter = state.enter
      state.enter = async (p) => {
        await enter(p)
        const option = p.locator('[role="radio"][aria-checked="true"]')
        chosen.push([await option.innerText(), await option.evaluate((e) => getComputedStyle(e).color)])
      }
    }
    const measured = await measureStates(page, states)
    writeTables('light', measured)

    expect(measured.flatMap(({ state, misses }) => misses.map((m) => ({ state: state.name, ...m })))).toEqual([])
    const type = (value) => EVENT_TYPES.find((t) => t.value === value)
    expect(chosen).toEqual(
      ['important_event', 'time_change', 'season_change', 'character_event'].map((v) => [`${type(v).icon} ${type(v).label}`, rgb(type(v).color)]),
    )
    const badges = measured.flatMap(({ table }) => table.filter((t) => t.where.includes('resolution__badge')))
    expect(badges.map((b) => b.text)).toEqual(['明确解决（8-10分）', '强烈呼应（5-7分）', '弱呼应（1-4分）'])
    for (const b of badges) expect(b.ratio, b.text).toBeGreaterThanOrEqual(4.5)
  }, STATES_TIMEOUT)
})
