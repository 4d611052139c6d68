import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { installFakeShell, removeFakeShell } from './fakeShell'
import { useBookStore } from '../stores/book'
import { useCharacterStore } from '../stores/character'
import TimelineView from '../views/TimelineView.vue'
import WorldView from '../views/WorldView.vue'
import StatisticsView from '../views/StatisticsView.vue'

let pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function router() {
  const r = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }],
  })
  return r
}

async function mountView(view) {
  const r = router()
  await r.push('/')
  const wrapper = mount(view, { global: { plugins: [pinia, r] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

describe('timeline quick add', () => {
  it('keeps the form and shows the failure when the add is refused', async () => {
    installFakeShell({
      get_chapter_count: () => 1,
      get_chapters_paginated: () => [{ id: 5, chapter_index: 1, title: '开篇' }],
      get_timeline_events: () => [],
      create_timeline_event: () => {
        throw '创建时间线事件失败: disk full'
      },
    })
    useBookStore().setCurrentBook({ id: 1, title: '书' })
    const wrapper = await mountView(TimelineView)
    const open = wrapper.findAll('button').find((b) => b.text() === '手动添加事件')
    await open.trigger('click')
    const dialog = document.body.querySelector('[role="dialog"]')
    const description = dialog.querySelector('textarea')
    description.value = '山谷起雾'
    description.dispatchEvent(new Event('input'))
    await flushPromises()
    const add = [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === '添加事件')
    add.click()
    await flushPromises()
    const still = document.body.querySelector('[role="dialog"]')
    expect(still).not.toBeNull()
    expect(still.querySelector('textarea').value).toBe('山谷起雾')
    expect(still.querySelector('[role="alert"]').textContent).toContain('添加时间线事件失败: 创建时间线事件失败: disk full')
    wrapper.unmount()
  })
})

describe('worldview lists', () => {
  it('shows none of a previous book\'s lists when the load fails', async () => {
    installFakeShell({
      get_worldview_entries: () => [],
      get_factions: () => {
        throw '查询势力失败: locked'
      },
      get_quests: () => [],
    })
    const store = useCharacterStore()
    store.setWorldviewEntries([{ rowid: 1, type: 'location', title: '旧书的城', importance: 3 }])
    useBookStore().setCurrentBook({ id: 2, title: '新书' })
    const wrapper = await mountView(WorldView)
    expect(store.worldviewEntries).toEqual([])
    expect(wrapper.text()).not.toContain('旧书的城')
    expect(wrapper.text()).toContain('还没有地点')
    wrapper.unmount()
  })
})

describe('statistics', () => {
  it('asks for the writing stats once for both cards', async () => {
    const { calls } = installFakeShell({
      get_writing_stats: () => ({
        totalWords: 123456, todayWords: 9999, weekWords: 0, monthWords: 0, totalChapters: 3, publishedChapters: 0,
        avgWordsPerChapter: 41152, writingDays: 1, avgWordsPerDay: 123456, maxWordCount: 100000,
        currentStreak: 1, longestStreak: 1, firstWriteDate: null,
      }),
      get_writing_speed_data: () => [],
      get_character_frequency: () => [],
    })
    useBookStore().setCurrentBook({ id: 3, title: '书' })
    const wrapper = await mountView(StatisticsView)
    expect(calls.filter((c) => c.cmd === 'get_writing_stats')).toHaveLength(1)
    expect(wrapper.text()).toContain('123.5k')
    expect(wrapper.text()).toContain('9999 字')
    expect(wrapper.text()).toContain('暂无')
    wrapper.unmount()
  })
})
