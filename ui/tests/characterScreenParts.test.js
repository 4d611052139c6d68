// The character screen draws its cards a part at a time; once all parts are in it shows what it
// would have shown drawn whole: every card, most important first, each with its blocks.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { installFakeShell, removeFakeShell } from './fakeShell'
import { useBookStore } from '../stores/book'
import CharacterSystem from '../views/CharacterSystem.vue'

let pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(() => fn(performance.now()), 4))
  vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id))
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

async function open(parts) {
  useBookStore().setCurrentBook({ id: 1, title: '书' })
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  await router.push('/')
  const wrapper = mount(CharacterSystem, { props: { parts }, global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const names = (wrapper) => wrapper.findAll('.character-card__name').map((n) => n.text())
const coming = (wrapper) => wrapper.find('.character-system__grid').attributes('data-cards-coming') !== undefined

async function allIn(wrapper) {
  await vi.waitFor(() => expect(coming(wrapper)).toBe(false), { timeout: 5000, interval: 5 })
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
