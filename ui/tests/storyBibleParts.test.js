// The story bible's long lists are drawn a part at a time; once all parts are in each shows what
// it would have shown drawn whole: every card of the character screen, most important first,
// each with its blocks, every thread of the foreshadowing screen in the command's order, and every
// card of a worldview tab.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { installFakeShell, removeFakeShell } from './fakeShell'
import { useBookStore } from '../stores/book'
import CharacterSystem from '../views/CharacterSystem.vue'
import ForeshadowingView from '../views/ForeshadowingView.vue'
import WorldView from '../views/WorldView.vue'

let pinia
let frames
let lastFrame = 0

// Runs the frames asked for until none is (each part asks for the next one after its paint).
async function nextFrames() {
  for (let i = 0; i < 100 && frames.size > 0; i += 1) {
    const due = [...frames.values()]
    frames.clear()
    for (const fn of due) fn(performance.now())
    await new Promise((resolve) => setTimeout(resolve, 0))
    await flushPromises()
  }
}
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  // Frames come only when a test lets them (nextFrames), so what is drawn before is certain.
  frames = new Map()
  vi.stubGlobal('requestAnimationFrame', (fn) => {
    frames.set(++lastFrame, fn)
    return lastFrame
  })
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id))
})
afterEach(() => {
  removeFakeShell()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

// Seven characters, importance given out of order; each has a state and one relationship to
// the next, so every card has all three blocks.
const PEOPLE = [
  ['c1', '林舟', 3],
  ['c2', '萧寒', 5],
  ['c3', '叶雪', 1],
  ['c4', '苏青', 5],
  ['c5', '陆云', 2],
  ['c6', '沈风', 4],
  ['c7', '顾月', 3],
]
function shell() {
  return installFakeShell({
    get_characters: () =>
      PEOPLE.map(([id, name, importance]) => ({ id, name, role: 'supporting', importance, isActive: true, personality: `${name}的性格` })),
    get_character_state: ({ characterId }) => ({ characterId, physicalState: `${characterId}身体` }),
    get_character_relationships: ({ fromCharacterId }) => {
      const i = PEOPLE.findIndex(([id]) => id === fromCharacterId)
      const [to] = PEOPLE[(i + 1) % PEOPLE.length]
      return [{ id: `r-${fromCharacterId}`, fromCharacterId, toCharacterId: to, relationType: '同门', trustLevel: 3 }]
    },
  })
}

async function open(parts, view = CharacterSystem) {
  useBookStore().setCurrentBook({ id: 1, title: '书' })
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  await router.push('/')
  const wrapper = mount(view, { props: parts ? { parts } : {}, global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const names = (wrapper) => wrapper.findAll('.character-card__name').map((n) => n.text())
const coming = (wrapper) => wrapper.find('.character-system__grid').attributes('data-cards-coming') !== undefined

async function allIn(wrapper) {
  await nextFrames()
  expect(coming(wrapper)).toBe(false)
}

describe('the character screen in parts', () => {
  it.each([
    ['two at first, then two a frame', { first: 2, part: 2, budget: 40, fewest: 2, most: 2 }, 2],
    ['one at first, then as the cost allows', { first: 1, part: 1, budget: 40, fewest: 1, most: 3 }, 1],
    ['more at first than there are cards', { first: 20, part: 20, budget: 40 }, 7],
  ])('%s: the first cards at once, then every card in order with its blocks', async (_, parts, first) => {
    shell()
    const wrapper = await open(parts)
    expect(wrapper.findAll('.character-card')).toHaveLength(first)
    expect(coming(wrapper)).toBe(first < PEOPLE.length)
    await allIn(wrapper)
    // Most important first; equal importance keeps the command's order.
    expect(names(wrapper)).toEqual(['萧寒', '苏青', '沈风', '林舟', '顾月', '陆云', '叶雪'])
    for (const card of wrapper.findAll('.character-card')) {
      const blocks = card.findAll('.character-card__block')
      expect(blocks).toHaveLength(3)
    }
    const lin = wrapper.find('[data-character="c1"]')
    expect(lin.text()).toContain('性格：林舟的性格')
    expect(lin.text()).toContain('身体：c1身体')
    expect(lin.find('.character-card__relation').text().replace(/\s+/g, '')).toBe('萧寒-同门信任:+3')
  })

  it('starts again from the first cards when the book changes', async () => {
    shell()
    const wrapper = await open({ first: 2, part: 2, budget: 40, fewest: 2, most: 2 })
    await allIn(wrapper)
    useBookStore().setCurrentBook({ id: 2, title: '另一本' })
    await flushPromises()
    expect(wrapper.findAll('.character-card')).toHaveLength(2)
    await allIn(wrapper)
    expect(wrapper.findAll('.character-card')).toHaveLength(7)
  })
})

describe('the foreshadowing screen in parts', () => {
  it('shows the first threads at once, then all 30 in the command\'s order', async () => {
    installFakeShell({
      get_foreshadowing: () =>
        Array.from({ length: 30 }, (_, i) => ({ id: `f${i}`, chapter_index: i + 1, threadType: 'plot', title: `伏笔${i}`, importance: 5, status: 'active', relatedCharacters: '[]' })),
      get_foreshadowing_stats: () => ({ total: 30, active: 30, triggered: 0, resolved: 0, abandoned: 0, byType: {} }),
      get_characters: () => [],
    })
    const wrapper = await open(null, ForeshadowingView)
    const list = () => wrapper.find('.foreshadowing-view__list')
    expect(list().attributes('data-cards-coming')).toBeDefined()
    const first = list().element.children.length
    expect(first).toBeGreaterThan(0)
    expect(first).toBeLessThan(30)
    await nextFrames()
    expect(list().attributes('data-cards-coming')).toBeUndefined()
    expect(list().element.children.length).toBe(30)
    expect(list().text().match(/伏笔\d+/g)).toEqual(Array.from({ length: 30 }, (_, i) => `伏笔${i}`))
  })
})

describe('the worldview screen in parts', () => {
  const PARTS = { first: 2, part: 2, budget: 40, fewest: 2, most: 2 }
  function worldShell() {
    return installFakeShell({
      get_worldview_entries: () => [
        ...Array.from({ length: 7 }, (_, i) => ({ rowid: i + 1, type: i % 2 ? 'item' : 'location', title: `条目${i + 1}`, importance: 3 })),
      ],
      get_factions: () => Array.from({ length: 5 }, (_, i) => ({ id: `g${i}`, name: `势力${i}` })),
      get_quests: () => [],
    })
  }
  const titles = (wrapper) => wrapper.text().match(/(条目|势力)\d+/g)

  it('shows a tab\'s first cards at once, then all of them in order; another tab starts again from its first', async () => {
    worldShell()
    const wrapper = await open(PARTS, WorldView)
    const grid = () => wrapper.find('.world-view__grid')
    expect(titles(wrapper)).toEqual(['条目1', '条目3'])
    expect(grid().attributes('data-cards-coming')).toBeDefined()
    await nextFrames()
    expect(grid().attributes('data-cards-coming')).toBeUndefined()
    expect(titles(wrapper)).toEqual(['条目1', '条目3', '条目5', '条目7'])
    await wrapper.find('[data-tab="faction"]').trigger('click')
    expect(titles(wrapper)).toEqual(['势力0', '势力1'])
    await nextFrames()
    expect(titles(wrapper)).toEqual(['势力0', '势力1', '势力2', '势力3', '势力4'])
    await wrapper.find('[data-tab="item"]').trigger('click')
    await nextFrames()
    expect(titles(wrapper)).toEqual(['条目2', '条目4', '条目6'])
  })
})
