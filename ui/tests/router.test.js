import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from '../router'

async function landing(path) {
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  return router.currentRoute.value
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

describe('sign-in guard', () => {
  it('sends a signed-out user to the sign-in screen', async () => {
    for (const path of ['/', '/settings', '/writing/chapter/3']) {
      expect((await landing(path)).path, path).toBe('/login')
    }
  })

  it('treats anything but the exact text "true" as signed out', async () => {
    for (const stored of ['TRUE', '1', 'yes']) {
      localStorage.setItem('isAuthenticated', stored)
      expect((await landing('/home')).path, stored).toBe('/login')
    }
  })

  it('sends a signed-in user from the sign-in screen and from "/" to the home screen', async () => {
    localStorage.setItem('isAuthenticated', 'true')
    expect((await landing('/login')).path).toBe('/home')
    expect((await landing('/')).path).toBe('/home')
    const chapter = await landing('/writing/chapter/3')
    expect([chapter.name, chapter.params.bookId, chapter.meta.title]).toEqual([
      'ChapterEdit',
      '3',
      '编辑章节',
    ])
  })

  it('reads the stored value afresh at each navigation', async () => {
    localStorage.setItem('isAuthenticated', 'true')
    const router = createAppRouter(createMemoryHistory())
    await router.push('/settings')
    localStorage.removeItem('isAuthenticated')
    await router.push('/books')
    expect(router.currentRoute.value.path).toBe('/login')
  })

  it('logs its decision', async () => {
    await landing('/settings')
    const lines = console.log.mock.calls.map((c) => c[0])
    expect(lines).toContain('=== 路由守卫 ===')
    expect(lines).toContain('  → 跳转到登录页')
  })
})
