import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import WritingView from '../views/WritingView.vue'
import { useBookStore } from '../stores/book'
import { installFakeShell, removeFakeShell } from './fakeShell'

let pinia
let chat

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(window, 'alert').mockImplementation(() => {})
  vi.spyOn(window, 'confirm').mockImplementation(() => true)
})
afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

function shell({ chapters = [] } = {}) {
  let finish
  const fake = installFakeShell({
    get_book: () => ({ id: 1, title: '长夜' }),
    get_chapters: () => chapters,
    get_worldview_entries: () => [],
    get_foreshadowing: () => [],
    get_characters: () => [],
    get_quests: () => [],
    get_unapplied_plot_guide: () => null,
    chat_with_deepseek_stream: (args) => {
      chat = args
      return new Promise((resolve) => (finish = resolve))
    },
  })
  return { ...fake, finish: () => finish(null) }
}

async function mountWriting() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/writing', component: WritingView },
      { path: '/books', component: { template: '<div />' } },
      { path: '/writing/edit', component: { template: '<div />' } },
    ],
  })
  router.push('/writing')
  await router.isReady()
  const App = { template: '<router-view @update-status-bar="(s) => statuses.push(s)" />', data: () => ({ statuses: [] }) }
  const wrapper = mount(App, { global: { plugins: [router, pinia] } })
  await flushPromises()
  return { wrapper, router }
}

const text = (wrapper) => wrapper.find('[data-test="writing-text"]')

describe('the writing screen', () => {
  it('takes only the chunks and errors of its own request', async () => {
    const { shell: native, finish } = shell()
    useBookStore().setCurrentBook({ id: 1, title: '长夜' })
    const { wrapper } = await mountWriting()
    await wrapper.findAll('button').find((b) => b.text() === '开始写作').trigger('click')
    await flushPromises()
    expect(chat).toMatchObject({ useSystem: false, source: 'writing' })
    const own = chat.requestId
    expect(own).toMatch(/^writing-/)

    native.emit('deepseek-stream-chunk', { content: '旧', is_end: true, sequence: 1, source: 'writing', requestId: 'other-x-1' })
    native.emit('deepseek-stream-chunk', { content: '无', is_end: false, sequence: 1, source: 'writing' })
    native.emit('deepseek-stream-error', { code: 4, message: '旧流超时', requestId: 'other-x-1' })
    native.emit('deepseek-stream-chunk', { content: '夜', is_end: false, sequence: 1, source: 'writing', requestId: own })
    native.emit('deepseek-stream-chunk', { content: '渡', is_end: true, sequence: 2, source: 'writing', requestId: own })
    finish()
    await flushPromises()
    expect(text(wrapper).text()).toBe('夜渡')
    expect(window.alert).not.toHaveBeenCalled()

    native.emit('deepseek-stream-error', { code: 14, message: '断了', requestId: own })
    expect(window.alert).toHaveBeenCalledWith('AI 生成出错: 断了')
    const last = wrapper.vm.statuses.at(-1)
    expect(last).toMatchObject({ wordCount: 2, saveStatus: 'unsaved', chapterInfo: undefined })
  })

  it('brings back a chapter from the edit screen with its identity, its unsaved mark and its place in the book', async () => {
    // Chapter 2 was deleted: the third by index is the second of two.
    shell({ chapters: [{ id: 9, chapter_index: 3 }, { id: 4, chapter_index: 1 }] })
    const books = useBookStore()
    books.setCurrentBook({ id: 1, title: '长夜' })
    books.setPendingEditChapter({ id: 9, title: '第二章', content: '旧文', summary: '摘要', chapter_index: 3, unsaved: true })
    books.setEditResult({ title: '第二章', content: '新文' })
    const { wrapper } = await mountWriting()
    expect(text(wrapper).text()).toBe('新文')
    expect(wrapper.text()).toContain('第二章')
    expect(books.pendingEditChapter).toBeNull()
    expect(books.editResult).toBeNull()
    expect(wrapper.vm.statuses.at(-1)).toMatchObject({ saveStatus: 'unsaved', chapterInfo: { current: 2, total: 2 } })
  })

  it('asks before the clear button drops unsaved text', async () => {
    shell()
    const books = useBookStore()
    books.setCurrentBook({ id: 1, title: '长夜' })
    books.setPendingEditChapter({ id: 9, title: '第二章', content: '旧文', summary: '', chapter_index: 2, unsaved: true })
    const { wrapper } = await mountWriting()
    window.confirm.mockImplementation(() => false)
    await wrapper.find('button[title="清空章节"]').trigger('click')
    expect(window.confirm).toHaveBeenCalledTimes(1)
    expect(text(wrapper).text()).toBe('旧文')
    window.confirm.mockImplementation(() => true)
    await wrapper.find('button[title="清空章节"]').trigger('click')
    expect(text(wrapper).exists()).toBe(false)
  })
  it('draws an editor chapter\'s bold and italic, its heading and list items as blocks', async () => {
    shell()
    const books = useBookStore()
    books.setCurrentBook({ id: 1, title: '长夜' })
    books.setPendingEditChapter({
      id: 9,
      title: '第三章',
      content: '<h2>江<em>心</em></h2><p>船至<strong>风急</strong>、<em>浪高</em>、<strong><em>雾起</em></strong>。</p><ul><li><p>一</p></li></ul>',
      summary: '',
      chapter_index: 3,
    })
    const { wrapper } = await mountWriting()
    const blocks = text(wrapper).findAll('p')
    expect(blocks.map((b) => b.text())).toEqual(['江心', '船至风急、浪高、雾起。', '一'])
    expect(blocks[0].attributes('role')).toBe('heading')
    expect(blocks[0].find('em').text()).toBe('心')
    expect(blocks[1].findAll('strong').map((b) => b.text())).toEqual(['风急', '雾起'])
    expect(blocks[1].findAll('em').map((b) => b.text())).toEqual(['浪高', '雾起'])
    expect(blocks[1].find('strong em').text()).toBe('雾起')
    expect(blocks[1].html()).not.toContain('&lt;')
  })
  it('asks before leaving unsaved text, and leaves saved text and a hand-over to the edit screen without asking', async () => {
    shell({ chapters: [{ id: 9, chapter_index: 2 }] })
    const books = useBookStore()
    books.setCurrentBook({ id: 1, title: '长夜' })
    books.setPendingEditChapter({ id: 9, title: '第二章', content: '旧文', summary: '', chapter_index: 2 })
    let { wrapper, router } = await mountWriting()
    // Opened and untouched: saved, so leaving asks nothing.
    await router.push('/books')
    expect(window.confirm).not.toHaveBeenCalled()
    expect(router.currentRoute.value.path).toBe('/books')
    wrapper.unmount()

    books.setPendingEditChapter({ id: 9, title: '第二章', content: '旧文', summary: '', chapter_index: 2, unsaved: true })
    ;({ wrapper, router } = await mountWriting())
    window.confirm.mockImplementation(() => false)
    await router.push('/books')
    expect(window.confirm).toHaveBeenCalledTimes(1)
    expect(router.currentRoute.value.path).toBe('/writing')
    // The edit screen brings the text back: going there is no leaving.
    await wrapper.findAll('button').find((b) => b.text() === '✏️ 编辑').trigger('click')
    await flushPromises()
    expect(window.confirm).toHaveBeenCalledTimes(1)
    expect(router.currentRoute.value.path).toBe('/writing/edit')
  })
})
