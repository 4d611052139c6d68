import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import ChapterEdit from '../views/ChapterEdit.vue'
import { hasUnsavedWork } from '../composables/useUnsavedGuard'
import { installFakeShell, removeFakeShell } from './fakeShell'

let wrapper
let shell

function deferred() {
  let resolve
  const promise = new Promise((r) => (resolve = r))
  return { promise, resolve }
}

// The book's chapters in chapter order, as the list commands read them.
const pageOf = (chapters) => ({ offset, limit }) => chapters.slice(offset, offset + limit)
const BOOK = [{ id: 1, chapter_index: 3 }, { id: 2, chapter_index: 7 }]

async function open(path, handlers) {
  shell = installFakeShell({
    get_book: ({ id }) => ({ id, title: '书' }),
    get_chapter_count: () => BOOK.length,
    get_chapters: () => BOOK,
    get_chapters_paginated: pageOf(BOOK),
    get_chapter: ({ id }) => ({ id, title: `第${id}章`, content: `<p>正文${id}</p>`, word_count: id, chapter_index: id }),
    ...handlers,
  })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/writing/chapter/:bookId/:chapterId?', name: 'ChapterEdit', component: ChapterEdit },
      { path: '/writing', name: 'Writing', component: { template: '<p>写作</p>' } },
      { path: '/home', component: { template: '<p>首页</p>' } },
    ],
  })
  await router.push(path)
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router, pinia] } })
  await flushPromises()
  return router
}

// Until the editor holds the chapter (it is created a task later) and what waits for that is done.
async function editorLoaded() {
  await vi.waitFor(() => expect(wrapper.find('.ink-editor-content').exists()).toBe(true), { timeout: 5000 })
  for (let i = 0; i < 3; i += 1) {
    await new Promise((done) => setTimeout(done, 0))
    await flushPromises()
  }
}

const title = () => wrapper.find('input[placeholder="章节标题"]')
const saveButton = () => wrapper.findAll('button').find((b) => b.text().startsWith('保存'))
const status = () => wrapper.find('[data-test="save-status"]').text()

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('ChapterEdit', () => {
  it('creates the first save at the highest index + 1, then updates that chapter', async () => {
    const router = await open('/writing/chapter/5', { create_chapter: () => 42, update_chapter: () => null })
    await title().setValue('  开篇 ')
    expect(status()).toContain('● 未保存')
    await saveButton().trigger('click')
    await flushPromises()
    const create = shell.calls.find((c) => c.cmd === 'create_chapter')
    expect(create.args).toEqual({ bookId: 5, title: '开篇', content: '', chapterIndex: 8 })
    expect(router.currentRoute.value.params).toEqual({ bookId: '5', chapterId: '42' })
    expect(shell.calls.filter((c) => c.cmd === 'get_chapter')).toEqual([])
    expect(status()).toContain('刚刚保存')

    await title().setValue('开篇二')
    await saveButton().trigger('click')
    await flushPromises()
    expect(shell.calls.filter((c) => c.cmd === 'create_chapter')).toHaveLength(1)
    expect(shell.calls.find((c) => c.cmd === 'update_chapter').args).toEqual({ id: 42, title: '开篇二', content: '' })
  })

  it('keeps text typed during a save marked unsaved', async () => {
    const pending = deferred()
    await open('/writing/chapter/5/3', { update_chapter: () => pending.promise })
    await title().setValue('改一')
    await saveButton().trigger('click')
    await title().setValue('改二')
    pending.resolve(null)
    await flushPromises()
    expect(status()).toContain('● 未保存')
    expect(hasUnsavedWork()).toBe(true)
  })

  it('refuses a blank title', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    await open('/writing/chapter/5/3')
    await title().setValue('   ')
    await saveButton().trigger('click')
    expect(alert).toHaveBeenCalledWith('请输入章节标题')
    expect(shell.calls.some((c) => c.cmd === 'update_chapter')).toBe(false)
  })

  it('loads the other chapter when the address changes, after asking about unsaved text', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const router = await open('/writing/chapter/5/3')
    expect(title().element.value).toBe('第3章')
    await title().setValue('未存的题')
    await router.push('/writing/chapter/5/6')
    await flushPromises()
    expect(confirm).toHaveBeenCalledWith('有未保存的修改，确定要离开吗？')
    expect(router.currentRoute.value.params.chapterId).toBe('3')
    expect(title().element.value).toBe('未存的题')

    confirm.mockReturnValue(true)
    await router.push('/writing/chapter/5/6')
    await flushPromises()
    expect(title().element.value).toBe('第6章')
    expect(status()).not.toContain('未保存')
    expect(wrapper.find('[data-test="word-count"]').text()).toBe('6 字')
  })

  it('goes home when the book cannot be loaded', async () => {
    const router = await open('/writing/chapter/9/3', {
      get_book: () => {
        throw '书籍不存在: 9'
      },
    })
    expect(router.currentRoute.value.path).toBe('/home')
    expect(shell.calls.some((c) => c.cmd === 'get_chapter')).toBe(false)
    expect(console.error).toHaveBeenCalledWith('加载书籍失败:', '书籍不存在: 9')
  })

  it('shows the chapter\'s place among the book\'s chapters, also after one before it was deleted', async () => {
    const statusBar = () => wrapper.findComponent(ChapterEdit).emitted('update-status-bar').at(-1)[0].chapterInfo
    // Chapter 7 of a book that now holds two: the second of two, never "7 / 2".
    await open('/writing/chapter/5/2', { get_chapter: ({ id }) => ({ id, title: '尾章', content: '', word_count: 0, chapter_index: 7 }) })
    await editorLoaded()
    expect(statusBar()).toEqual({ current: 2, total: 2 })
    wrapper.unmount()
    // A chapter the list does not hold (deleted meanwhile) shows no place.
    await open('/writing/chapter/5/9')
    await editorLoaded()
    expect(statusBar()).toBeUndefined()
  })

  // A long book: many chapters, gaps in chapter_index, chapters sharing one.
  const LONG = Array.from({ length: 50 }, (_, i) => ({ id: 100 + i, chapter_index: i < 20 ? 2 * i : i + 20 }))
  LONG.splice(30, 0, { id: 7, chapter_index: LONG[30].chapter_index }, { id: 8, chapter_index: LONG[30].chapter_index })
  it.each([
    ['the first', 100, 0, { current: 1, total: 52 }],
    ['one after a gap', 105, 10, { current: 6, total: 52 }],
    ['the first of three sharing an index', LONG[30].id, LONG[30].chapter_index, { current: 31, total: 52 }],
    ['the middle one of three sharing an index', 8, LONG[30].chapter_index, { current: 32, total: 52 }],
    ['the last of three sharing an index', 130, LONG[30].chapter_index, { current: 33, total: 52 }],
    ['the last', 149, 69, { current: 52, total: 52 }],
    ['one not in the book, with an index the book holds', 999, 10, undefined],
    ['one not in the book, past its end', 999, 70, undefined],
  ])('finds the place of %s without reading the whole book', async (_name, id, chapterIndex, place) => {
    await open(`/writing/chapter/5/${id}`, {
      get_chapter_count: () => LONG.length,
      get_chapters_paginated: pageOf(LONG),
      get_chapter: () => ({ id, title: '章', content: '', word_count: 0, chapter_index: chapterIndex }),
    })
    await editorLoaded()
    const statusBar = wrapper.findComponent(ChapterEdit).emitted('update-status-bar').at(-1)[0].chapterInfo
    expect(statusBar).toEqual(place)
    expect(shell.calls.filter((c) => c.cmd === 'get_chapters')).toEqual([])
    const read = shell.calls.filter((c) => c.cmd === 'get_chapters_paginated').reduce((n, c) => n + c.args.limit, 0)
    expect(read).toBeLessThan(20)
  })
})
