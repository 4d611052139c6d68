import { beforeEach, afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAuthStore } from '../stores/auth'
import { useSettingsStore } from '../stores/settings'
import { useBookStore } from '../stores/book'
import { installFakeShell, removeFakeShell } from './fakeShell'

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
  setActivePinia(createPinia())
})
afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('AuthStore', () => {
  it('is signed in only for the exact text "true"', () => {
    for (const [stored, expected] of [
      ['true', true],
      ['TRUE', false],
      ['1', false],
      [null, false],
    ]) {
      localStorage.clear()
      if (stored !== null) localStorage.setItem('isAuthenticated', stored)
      const auth = useAuthStore()
      auth.$reset()
      auth.init()
      expect(auth.isAuthenticated, `stored ${stored}`).toBe(expected)
    }
  })

  it('reads a stored user; one that is not JSON gives a signed-in state without user', () => {
    localStorage.setItem('isAuthenticated', 'true')
    localStorage.setItem('userInfo', '{"id":5,"nickname":"墨","avatar":"a.png"}')
    const auth = useAuthStore()
    auth.init()
    expect(auth.userInfo).toEqual({ id: 5, nickname: '墨', avatar: 'a.png' })

    localStorage.setItem('userInfo', '{not json')
    auth.init()
    expect(auth.isAuthenticated).toBe(true)
    expect(auth.userInfo).toBeNull()
  })

  it('keeps the user in memory when nothing is stored under "userInfo"', () => {
    const auth = useAuthStore()
    auth.userInfo = { id: 1 }
    auth.init()
    expect(auth.userInfo).toEqual({ id: 1 })
  })

  it('stores only id, nickname and avatar on login and removes both keys on logout', () => {
    const auth = useAuthStore()
    auth.login({ id: 9, nickname: '林', avatar: 'x.jpg', jwt_token: 'secret' })
    expect(localStorage.getItem('isAuthenticated')).toBe('true')
    expect(JSON.parse(localStorage.getItem('userInfo'))).toEqual({
      id: 9,
      nickname: '林',
      avatar: 'x.jpg',
    })
    auth.logout()
    expect(localStorage.getItem('isAuthenticated')).toBeNull()
    expect(localStorage.getItem('userInfo')).toBeNull()
    auth.init()
    expect(auth.isAuthenticated).toBe(false)
    expect(auth.userInfo).toBeNull()
  })

  it('signing out removes the native stored user too', async () => {
    const { calls } = installFakeShell({ clear_stored_user: () => null })
    const auth = useAuthStore()
    auth.login({ id: 9, nickname: '林', avatar: '' })
    await auth.logout()
    expect(calls.map((c) => c.cmd)).toEqual(['clear_stored_user'])
  })

  it('signs in from a pairing answer that carries a user', async () => {
    const { calls } = installFakeShell({
      check_pairing_status: () => ({ id: 3, nickname: '青', avatar: 'q.png', status: 1 }),
    })
    const auth = useAuthStore()
    const user = await auth.checkPairingStatus('AB12CD')
    expect(calls).toEqual([{ cmd: 'check_pairing_status', args: { code: 'AB12CD' } }])
    expect(user.status).toBe(1)
    expect(auth.isAuthenticated).toBe(true)
    expect(auth.userInfo).toEqual({ id: 3, nickname: '青', avatar: 'q.png' })
  })

  it('changes nothing for a null answer and returns null for a rejected call', async () => {
    const auth = useAuthStore()
    installFakeShell({ check_pairing_status: () => null })
    await expect(auth.checkPairingStatus('AB12CD')).resolves.toBeNull()
    expect(auth.isAuthenticated).toBe(false)
    expect(localStorage.length).toBe(0)

    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    installFakeShell({
      check_pairing_status: () => {
        throw 'invalid args `code` for command `check_pairing_status`: command check_pairing_status missing required key code'
      },
    })
    await expect(auth.checkPairingStatus(undefined)).resolves.toBeNull()
    expect(error.mock.calls[0][0]).toBe('检查配对状态失败:')
    expect(auth.isAuthenticated).toBe(false)
  })
})

describe('SettingsStore', () => {
  const defaults = {
    theme: 'reading',
    fontSize: 16,
    lineHeight: 1.8,
    autoSaveInterval: 30,
    showWordCount: true,
  }

  it('keeps the defaults with nothing stored, applies "reading" and writes nothing', () => {
    const settings = useSettingsStore()
    settings.init()
    expect(settings.settings).toEqual(defaults)
    expect(document.documentElement.getAttribute('data-theme')).toBe('reading')
    expect(localStorage.getItem('settings')).toBeNull()
  })

  it('overlays stored members on the defaults', () => {
    const cases = [
      ['{"theme":"dark"}', { ...defaults, theme: 'dark' }, 'dark'],
      ['{"theme":"sepia"}', { ...defaults, theme: 'sepia' }, 'dark'],
      ['{"fontSize":20,"extra":1}', { ...defaults, fontSize: 20, extra: 1 }, 'reading'],
      ['not json', defaults, 'reading'],
      ['null', defaults, 'reading'],
    ]
    for (const [stored, expected, theme] of cases) {
      localStorage.setItem('settings', stored)
      const settings = useSettingsStore()
      settings.init()
      expect(settings.settings, stored).toEqual(expected)
      expect(document.documentElement.getAttribute('data-theme'), stored).toBe(theme)
    }
  })

  it('saves every member on update and applies only a theme change', () => {
    const settings = useSettingsStore()
    settings.init()
    document.documentElement.setAttribute('data-theme', 'untouched')
    settings.update('fontSize', 18)
    expect(localStorage.getItem('settings')).toBe(
      '{"theme":"reading","fontSize":18,"lineHeight":1.8,"autoSaveInterval":30,"showWordCount":true}',
    )
    expect(document.documentElement.getAttribute('data-theme')).toBe('untouched')
    settings.update('theme', 'dark')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(JSON.parse(localStorage.getItem('settings')).theme).toBe('dark')
  })
})

describe('BookStore', () => {
  it('forgets the current book when it is removed from the list', () => {
    const books = useBookStore()
    books.setBooks([{ id: 1 }, { id: 2 }])
    books.addBook({ id: 3 })
    books.setCurrentBook(books.books[1])
    books.removeBook(1)
    expect(books.currentBook).toEqual({ id: 2 })
    books.removeBook(2)
    expect(books.books).toEqual([{ id: 3 }])
    expect(books.currentBook).toBeNull()
  })

  it('keeps only the five chapter members for the next screen', () => {
    const books = useBookStore()
    books.setPendingEditChapter({
      id: 4,
      book_id: 1,
      title: '第一章',
      content: '<p>正文</p>',
      summary: '开端',
      chapter_index: 1,
      word_count: 2,
    })
    expect(books.pendingEditChapter).toEqual({
      id: 4,
      title: '第一章',
      content: '<p>正文</p>',
      summary: '开端',
      chapter_index: 1,
    })
    books.clearPendingEditChapter()
    expect(books.pendingEditChapter).toBeNull()
  })

  it('carries an unsaved mark between the writing screens only when it is set', () => {
    const books = useBookStore()
    books.setPendingEditChapter({ id: 4, title: 't', content: 'c', summary: '', chapter_index: 2, unsaved: true })
    expect(books.pendingEditChapter.unsaved).toBe(true)
    books.setPendingEditChapter({ id: 4, title: 't', content: 'c', summary: '', chapter_index: 2, unsaved: false })
    expect('unsaved' in books.pendingEditChapter).toBe(false)
  })

  it('stamps an edit result with the time of setting and clears with null', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1700000000123)
    const books = useBookStore()
    books.setEditResult({ title: 'T', content: 'C', extra: 1 })
    expect(books.editResult).toEqual({ title: 'T', content: 'C', timestamp: 1700000000123 })
    books.setEditResult(null)
    expect(books.editResult).toBeNull()
  })

  it('sets and clears the tool hand-over together', () => {
    const books = useBookStore()
    books.setPendingToolData({ f1: '值' }, { id: 't1' })
    expect([books.pendingToolFormData, books.pendingToolInfo]).toEqual([{ f1: '值' }, { id: 't1' }])
    books.clearPendingToolData()
    expect([books.pendingToolFormData, books.pendingToolInfo]).toEqual([null, null])
  })
})
