// The unsaved-text guard: a way out asks while text is unsaved, and the one "yes, leave" given
// ahead of a navigation (signing out asks before it moves) lets that one navigation through,
// never a later one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { LEAVE_QUESTION, confirmDiscard, hasUnsavedWork, useUnsavedGuard } from '../composables/useUnsavedGuard'

// Whether the guarded screen holds unsaved text; it starts clean on every visit.
const dirty = ref(false)
const Guarded = defineComponent({
  setup() {
    dirty.value = false
    useUnsavedGuard(() => dirty.value)
    return () => h('div', '写作')
  },
})
const Other = { render: () => h('div', '别处') }

let wrapper
let router
beforeEach(async () => {
  vi.spyOn(window, 'confirm').mockImplementation(() => true)
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/writing', component: Guarded },
      { path: '/home', component: Other },
      { path: '/login', component: Other },
    ],
  })
  router.push('/writing')
  await router.isReady()
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] } })
  await flushPromises()
})
afterEach(() => {
  wrapper.unmount()
  vi.restoreAllMocks()
})

const at = () => router.currentRoute.value.path
async function go(path) {
  await router.push(path)
  await flushPromises()
}

describe('the unsaved-text guard', () => {
  it('asks on every way out while text is unsaved, and keeps the screen on a no', async () => {
    await go('/home')
    expect(window.confirm).not.toHaveBeenCalled()
    await go('/writing')
    dirty.value = true
    window.confirm.mockImplementation(() => false)
    await go('/home')
    expect(at()).toBe('/writing')
    await go('/home')
    expect(window.confirm).toHaveBeenCalledTimes(2)
    expect(window.confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    window.confirm.mockImplementation(() => true)
    await go('/home')
    expect(at()).toBe('/home')
    expect(window.confirm).toHaveBeenCalledTimes(3)
  })

  it('lets one navigation through after a yes given ahead, and asks again about later text', async () => {
    dirty.value = true
    expect(confirmDiscard()).toBe(true)
    expect(window.confirm).toHaveBeenCalledTimes(1)
    await go('/login')
    expect(at()).toBe('/login')
    expect(window.confirm).toHaveBeenCalledTimes(1)

    // New unsaved text after that one yes: the next way out asks again.
    await go('/writing')
    dirty.value = true
    window.confirm.mockImplementation(() => false)
    await go('/home')
    expect(window.confirm).toHaveBeenCalledTimes(2)
    expect(at()).toBe('/writing')
    // And a second time: the no is not remembered either.
    await go('/home')
    expect(window.confirm).toHaveBeenCalledTimes(3)
    expect(at()).toBe('/writing')
  })

  it('gives no pass ahead on a no, nor when nothing was unsaved', async () => {
    dirty.value = true
    window.confirm.mockImplementation(() => false)
    expect(confirmDiscard()).toBe(false)
    await go('/home')
    expect(window.confirm).toHaveBeenCalledTimes(2)
    expect(at()).toBe('/writing')

    dirty.value = false
    expect(hasUnsavedWork()).toBe(false)
    expect(confirmDiscard()).toBe(true)
    expect(window.confirm).toHaveBeenCalledTimes(2)
    dirty.value = true
    await go('/home')
    expect(window.confirm).toHaveBeenCalledTimes(3)
    expect(at()).toBe('/writing')
  })
})
