import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from '../router'
import { useBookStore } from '../stores/book'
import { installFakeShell, removeFakeShell } from './fakeShell'

let store

beforeEach(() => {
  localStorage.setItem('isAuthenticated', 'true')
  vi.spyOn(console, 'log').mockImplementation(() => {})
  setActivePinia(createPinia())
  store = useBookStore()
})

afterEach(() => {
  removeFakeShell()
  localStorage.clear()
  vi.restoreAllMocks()
})

async function go(path, handlers) {
  const { calls } = installFakeShell(handlers)
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  return { route: router.currentRoute.value, asked: calls.map((c) => [c.cmd, c.args]) }
}

describe("the chapter screen's book, read before the screen", () => {
  it('makes the route’s book current when another or none is', async () => {
    for (const before of [null, { id: 9, title: '别的书' }]) {
      store.setCurrentBook(before)
      const { route, asked } = await go('/writing/chapter/7/3', { get_book: ({ id }) => ({ id, title: '书' }) })
      expect(route.name).toBe('ChapterEdit')
      expect(asked).toEqual([['get_book', { id: 7 }]])
      expect(store.currentBook).toEqual({ id: 7, title: '书' })
    }
  })

  it('asks nothing when the book is current already, or on other screens', async () => {
    store.setCurrentBook({ id: 7, title: '书' })
    expect((await go('/writing/chapter/7', {})).asked).toEqual([])
    expect((await go('/writing/chapters/8', {})).asked).toEqual([])
    expect(store.currentBook).toEqual({ id: 7, title: '书' })
  })

  it('leaves the current book and the navigation alone when there is no book to take', async () => {
    const answers = { failure: () => Promise.reject('查询书籍失败: busy'), none: () => null }
    for (const [what, answer] of Object.entries(answers)) {
      store.setCurrentBook({ id: 9, title: '别的书' })
      const { route } = await go('/writing/chapter/7/3', { get_book: answer })
      expect([what, route.name]).toEqual([what, 'ChapterEdit'])
      expect(store.currentBook).toEqual({ id: 9, title: '别的书' })
    }
  })

  it('keeps a book chosen while the answer was on its way', async () => {
    let answer
    const pending = new Promise((resolve) => (answer = resolve))
    let asked = false
    const navigation = go('/writing/chapter/7', { get_book: () => ((asked = true), pending) })
    await vi.waitFor(() => expect(asked).toBe(true))
    store.setCurrentBook({ id: 8, title: '刚选的书' })
    answer({ id: 7, title: '书' })
    await navigation
    expect(store.currentBook).toEqual({ id: 8, title: '刚选的书' })
  })

  it('is never reached signed out', async () => {
    localStorage.removeItem('isAuthenticated')
    const { route, asked } = await go('/writing/chapter/7', { get_book: ({ id }) => ({ id }) })
    expect([route.path, asked]).toEqual(['/login', []])
  })
})
