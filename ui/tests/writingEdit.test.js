// The AI edit screen's hand-back and its editor's pause: what the writer typed goes back in the
// chapter's own form (editor HTML with its marks, or plain text), also when the pause has not
// run out yet.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import WritingEdit from '../views/WritingEdit.vue'
import { useBookStore } from '../stores/book'
import { CHAPTER_TEXT_SETTLE_MS } from '../timings'
import { installFakeShell, removeFakeShell } from './fakeShell'

// The editor loads on demand and the hand-back leaves after its pause: room for a busy machine.
const WAIT = { timeout: 10_000 }
let pinia
let wrapper
let chats

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  chats = []
  installFakeShell({ chat_with_deepseek_stream: (args) => (chats.push(args), null) })
  vi.spyOn(window, 'alert').mockImplementation(() => {})
  vi.spyOn(window, 'confirm').mockImplementation(() => true)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  removeFakeShell()
  vi.restoreAllMocks()
})

async function openEdit(content) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/writing/edit', component: WritingEdit },
      { path: '/writing', component: { template: '<div />' } },
    ],
  })
  useBookStore().setPendingEditChapter({ id: 7, title: '第三章 江心', content, summary: '', chapter_index: 3 })
  router.push('/writing/edit')
  await router.isReady()
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router, pinia] } })
  // The editor is loaded on demand; it is there once its area is.
  await vi.waitFor(() => expect(wrapper.find('.ink-editor-content').exists()).toBe(true), WAIT)
  await flushPromises()
  return router
}

// The editor of the screen, as the writer's keys would drive it.
const editor = () => wrapper.find('.ink-editor-content').element.editor
const button = (text) => wrapper.findAll('button').find((b) => b.text() === text)

async function saveAndReturn(router) {
  await button('保存并返回').trigger('click')
  await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/writing'), WAIT)
}

describe('the AI edit screen hands back', () => {
  const MARKED = '<h2>江心</h2><p>船至江心，<strong>风急</strong><em>浪高</em>。</p><ul><li><p>一</p></li><li><p>二</p></li></ul>'

  it('an editor chapter as the editor\'s HTML, its heading, marks and list kept', async () => {
    const router = await openEdit(MARKED)
    editor().chain().focus('end').insertContent('三').run()
    await saveAndReturn(router)
    const result = useBookStore().editResult
    expect(result.title).toBe('第三章 江心')
    expect(result.content).toBe(
      '<h2>江心</h2><p>船至江心，<strong>风急</strong><em>浪高</em>。</p><ul><li><p>一</p></li><li><p>二三</p></li></ul><p></p>',
    )
  })

  it('a chapter of plain text as plain text', async () => {
    const router = await openEdit('甲\n乙')
    editor().chain().focus('end').insertContent('丙').run()
    await saveAndReturn(router)
    expect(useBookStore().editResult.content).toBe('甲\n乙丙')
  })

  it('what was typed within the pause, on save and on send alike', async () => {
    const router = await openEdit('<p>甲</p>')
    const view = wrapper.findComponent({ name: 'Editor' })
    expect(view.props('updateDelay')).toBe(CHAPTER_TEXT_SETTLE_MS)
    editor().chain().focus('end').insertContent('乙').run()
    // Within the pause the screen has been told of the change but has not had the text yet.
    expect(view.emitted('update:modelValue')).toBeUndefined()
    await wrapper.find('textarea').setValue('改')
    await button('发送').trigger('click')
    await flushPromises()
    expect(chats.at(-1).prompt).toContain('原文：<p>甲乙</p>')
    editor().chain().focus('end').insertContent('丙').run()
    await saveAndReturn(router)
    expect(useBookStore().editResult.content).toBe('<p>甲乙丙</p>')
  })

  it('marks the text unsaved at the first key, before the pause has run out', async () => {
    await openEdit('<p>甲</p>')
    const router = wrapper.vm.$router
    editor().chain().focus('end').insertContent('乙').run()
    window.confirm.mockImplementation(() => false)
    await router.push('/writing')
    expect(window.confirm).toHaveBeenCalledTimes(1)
    expect(router.currentRoute.value.path).toBe('/writing/edit')
  })
})
