import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'

// Subscriptions that answer only when told, so the screen can be left while they are pending.
const pending = vi.hoisted(() => ({ subscriptions: [], generate: vi.fn(() => new Promise(() => {})) }))
vi.mock('../api/tools', () => {
  const subscribe = () =>
    new Promise((resolve) => {
      const stop = vi.fn()
      pending.subscriptions.push({ stop, resolve: () => resolve(stop) })
    })
  return { toolApi: { onChunk: subscribe, onError: subscribe, generateWithToolStream: pending.generate } }
})

import ToolResultView from '../views/ToolResultView.vue'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  pending.subscriptions.length = 0
  pending.generate.mockClear()
})

async function open() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/tools/result/:toolId', component: ToolResultView }],
  })
  await router.push('/tools/result/5')
  setActivePinia(createPinia())
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router, createPinia()] } })
  await flushPromises()
}

describe('the tool result screen left while it subscribes', () => {
  it('ends both subscriptions once they are made and generates nothing', async () => {
    await open()
    expect(pending.subscriptions).toHaveLength(2)
    wrapper.unmount()
    wrapper = null
    for (const s of pending.subscriptions) s.resolve()
    await flushPromises()
    expect(pending.subscriptions.map((s) => s.stop.mock.calls.length)).toEqual([1, 1])
    expect(pending.generate).not.toHaveBeenCalled()
  })

})
