// A failed get_book reaches the screens that read a book on the side: each logs it and carries
// on with what it was doing (the chapter list, the new book's writing screen).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import ChapterListView from '../views/ChapterListView.vue'
import HotIdeaDetailView from '../views/HotIdeaDetailView.vue'
import { installFakeShell, removeFakeShell } from './fakeShell'

const BOOK_GONE = '书籍不存在: 7'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(window, 'alert').mockImplementation(() => {})
})
afterEach(() => {
  removeFakeShell()
  localStorage.clear()
  vi.restoreAllMocks()
})

async function open(path, routes) {
  const router = createRouter({ history: createMemoryHistory(), routes })
  router.push(path)
  await router.isReady()
  const wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] } })
  await flushPromises()
  return { wrapper, router }
}

describe('a failed book read', () => {
  it('leaves the chapter list showing, under an unknown title', async () => {
    installFakeShell({
      get_book: () => {
        throw BOOK_GONE
      },
      get_chapters: () => [{ id: 1, book_id: 7, title: '第一章 夜雨', content: '', chapter_index: 1, word_count: 0 }],
    })
    const { wrapper } = await open('/writing/chapters/7', [
      { path: '/writing/chapters/:bookId', component: ChapterListView },
    ])
    expect(wrapper.text()).toContain('第一章 夜雨')
    expect(wrapper.find('.chapter-list__title').text()).toBe('未知书籍')
    expect(console.error).toHaveBeenCalledWith('获取书籍 ID:7 失败:', BOOK_GONE)
  })

  it('after a book is made from an idea still opens the writing screen', async () => {
    localStorage.setItem('isAuthenticated', 'true')
    const { calls } = installFakeShell({
      get_hot_idea_detail: () => ({ id: 3, book_name: '雾港', book_intro: '港口', book_type: '悬疑' }),
      create_book: () => 7,
      get_book: () => {
        throw BOOK_GONE
      },
    })
    const { wrapper, router } = await open('/idea/3', [
      { path: '/idea/:id', component: HotIdeaDetailView },
      { path: '/writing', component: { template: '<p>writing</p>' } },
    ])
    await wrapper.find('.idea-page__create').trigger('click')
    await flushPromises()
    expect(calls.map((c) => c.cmd)).toEqual(['get_hot_idea_detail', 'create_book', 'get_book'])
    expect(router.currentRoute.value.path).toBe('/writing')
    expect(window.alert).not.toHaveBeenCalled()
    expect(console.error).toHaveBeenCalledWith('获取书籍 ID:7 失败:', BOOK_GONE)
  })
})
