// The dark theme: controls take their colours from the theme, and no screen draws text below
// the WCAG AA contrast (4.5:1, large text 3:1) on its background.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, openBook, routeOf, seedBook } from '../support/app'
import { seedChapters, seedCharacter, seedRelationship } from '../support/storyBible'
import { lowContrastTexts, stillPage } from '../support/contrast'
import { OVERVIEW_INKS } from '../../components/statistics/statisticsFormat'

const baseUrl = inject('baseUrl')
let browser
let page
let bookId
let chapterId

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  answerDialogs(page, { confirm: false })
})

// A book with something on every story-bible screen, opened, in the dark theme; once.
let prepared = null
function darkBook() {
  prepared ??= (async () => {
    bookId = await seedBook(page, '夜读', { description: '暗色下的书' })
    ;[chapterId] = await seedChapters(page, bookId, 2, '<p>夜色渐浓。</p>')
    const lin = await seedCharacter(page, bookId, '林舟', { roleType: 'protagonist', importance: 5 })
    const zhang = await seedCharacter(page, bookId, '张三', { roleType: 'antagonist', importance: 4 })
    await seedRelationship(page, bookId, zhang, lin, '敌人', -3, '夺剑之仇')
    await invoke(page, 'create_location', { bookId, name: '渡口', description: '江边渡口', firstChapterIndex: 1, importance: 3 })
    await invoke(page, 'create_foreshadowing', { bookId, threadType: 'item', title: '断剑', description: '师父的断剑', status: 'active', importance: 8 })
    await invoke(page, 'create_timeline_event', { bookId, chapterId, chapterIndex: 1, eventType: 'important_event', description: '林舟渡江' })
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

  it('draws every screen\'s text at 4.5:1 or more against its background', async () => {
    await darkBook()
    const screens = [
      '/home',
      '/books',
      `/writing/chapters/${bookId}`,
      `/writing/chapter/${bookId}/${chapterId}`,
      '/writing',
      '/writing/characters',
      '/writing/worldview',
      '/writing/foreshadowing',
      '/analysis',
      '/analysis/relationships',
      '/analysis/timeline',
      '/analysis/statistics',
      '/settings',
      '/feedback',
      '/hot-ideas',
      '/sync-pairing',
      '/sync-progress',
      '/connected-devices',
    ]
    const found = []
    for (const path of screens) {
      await goTo(page, path)
      await expect.poll(() => routeOf(page)).toBe(path)
      for (const low of await settledLowContrast()) found.push({ path, ...low })
    }
    expect(found).toEqual([])
  })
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
