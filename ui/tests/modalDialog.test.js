// Esc on the shared dialog: it closes the dialog on top as its own close control would, and
// nothing where the dialog has no close control; never while an input method composes. A form
// holding typed input asks before a backdrop click or Esc drops it; opening puts the cursor in
// the first field.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import ModalDialog from '../components/shared/ModalDialog.vue'
import ForeshadowingResolutionDialog from '../components/writing/ForeshadowingResolutionDialog.vue'
import SaveProgressDialog from '../components/writing/SaveProgressDialog.vue'
import ChapterNameDialog from '../components/writing/ChapterNameDialog.vue'
import BookEditDialog from '../components/books/BookEditDialog.vue'
import TimelineQuickAddDialog from '../components/timeline/TimelineQuickAddDialog.vue'
import TimelineEditDialog from '../components/timeline/TimelineEditDialog.vue'
import ForeshadowingActionDialog from '../components/foreshadowing/ForeshadowingActionDialog.vue'
import CommandPalette from '../components/layout/CommandPalette.vue'
import { DISCARD_QUESTION, isComposing } from '../components/shared/dialogInput'

let wrappers = []
const track = (w) => (wrappers.push(w), w)
afterEach(() => {
  vi.restoreAllMocks()
  wrappers.forEach((w) => w.unmount())
  wrappers = []
  document.body.innerHTML = ''
})

async function press(key, init = {}) {
  const event = new KeyboardEvent('keydown', { key, cancelable: true, ...init })
  window.dispatchEvent(event)
  await nextTick()
  return event
}

// Two dialogs, the inner one opened over the outer one, each closing when told.
const outer = ref(false)
const inner = ref(false)
const Nested = defineComponent({
  setup: () => () => [
    h(ModalDialog, { open: outer.value, title: '外', onClose: () => (outer.value = false) }, () => '外层'),
    h(ModalDialog, { open: inner.value, title: '内', onClose: () => (inner.value = false) }, () => '内层'),
  ],
})

const shownTitles = () => [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute('aria-label'))

describe('Esc on a dialog', () => {
  it('closes the dialog on top only, then the one under it, and nothing once all are closed', async () => {
    outer.value = true
    inner.value = false
    track(mount(Nested, { attachTo: document.body }))
    await nextTick()
    inner.value = true
    await nextTick()
    expect(shownTitles()).toEqual(['外', '内'])
    expect((await press('Escape')).defaultPrevented).toBe(true)
    expect(shownTitles()).toEqual(['外'])
    await press('Escape')
    expect(shownTitles()).toEqual([])
    expect((await press('Escape')).defaultPrevented).toBe(false)
  })

  it('leaves a dialog open when something inside took the key first, or when another key is pressed', async () => {
    outer.value = true
    track(mount(Nested, { attachTo: document.body }))
    await nextTick()
    await press('Enter')
    await press('Esc')
    const taken = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })
    taken.preventDefault()
    window.dispatchEvent(taken)
    await nextTick()
    expect(shownTitles()).toEqual(['外'])
  })

  it('closes the chapter-name and resolution dialogs as their cancel does, and never the save progress', async () => {
    const name = track(mount(ChapterNameDialog, { props: { show: true, defaultTitle: '第一章' }, attachTo: document.body }))
    await press('Escape')
    expect(name.emitted('cancel')).toHaveLength(1)
    expect(name.emitted('save')).toBeUndefined()
    name.unmount()
    wrappers = []

    const detections = [{ foreshadowingId: 3, title: '断剑', reason: '提及', confidence: 9 }]
    const resolution = track(mount(ForeshadowingResolutionDialog, { props: { show: true, detections }, attachTo: document.body }))
    await resolution.find('input[type="checkbox"]').setValue(true)
    await press('Escape')
    expect(resolution.emitted('close')).toHaveLength(1)
    expect(resolution.emitted('resolve')).toBeUndefined()
    resolution.unmount()
    wrappers = []

    const progress = track(
      mount(SaveProgressDialog, { props: { show: true, progress: 50, currentLabel: '保存章节', labels: ['保存章节'] }, attachTo: document.body }),
    )
    await press('Escape')
    expect(progress.find('[role="dialog"]').exists()).toBe(true)
  })
})

// The composition keys as engines send them: Chromium and Firefox mark them composing,
// WebKit gives the Esc that ends a composition the key code 229 only.
const COMPOSING = [
  ['composing', { isComposing: true }],
  ['key code 229', { keyCode: 229 }],
  ['both', { isComposing: true, keyCode: 229 }],
]

describe('an input method composing in a dialog', () => {
  it('tells composition keys from the writer\'s own', () => {
    for (const [name, init] of COMPOSING) expect(isComposing(new KeyboardEvent('keydown', { key: 'Escape', ...init })), name).toBe(true)
    expect(isComposing(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27 }))).toBe(false)
    expect(isComposing(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 228 }))).toBe(false)
  })

  it('keeps the dialog open on Esc while composing and closes it on the Esc after', async () => {
    outer.value = true
    inner.value = false
    track(mount(Nested, { attachTo: document.body }))
    await nextTick()
    for (const [name, init] of COMPOSING) {
      expect((await press('Escape', init)).defaultPrevented, name).toBe(false)
      expect(shownTitles(), name).toEqual(['外'])
    }
    await press('Escape', { keyCode: 27 })
    expect(shownTitles()).toEqual([])
  })

  it('neither saves a chapter name nor creates a book on the Enter that commits the text', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const name = track(mount(ChapterNameDialog, { props: { show: true, defaultTitle: '第一章' }, attachTo: document.body }))
    const field = name.find('input')
    for (const [, init] of COMPOSING) await field.trigger('keydown', { key: 'Enter', ...init })
    expect(name.emitted('save')).toBeUndefined()
    await field.trigger('keydown', { key: 'Enter' })
    expect(name.emitted('save')).toEqual([['第一章']])

    // An empty title answers a real Enter with its alert, so a composing one would too.
    const book = track(mount(BookEditDialog, { props: { show: true }, attachTo: document.body }))
    const title = book.find('input')
    for (const [, init] of COMPOSING) await title.trigger('keydown', { key: 'Enter', ...init })
    expect(alert).not.toHaveBeenCalled()
    await title.trigger('keydown', { key: 'Enter' })
    expect(alert).toHaveBeenCalledWith('请输入书名')
  })

  it('leaves the palette open and its selection unrun while composing', async () => {
    const palette = track(mount(CommandPalette, { props: { open: false }, attachTo: document.body }))
    await palette.setProps({ open: true })
    const field = palette.find('input')
    for (const key of ['Enter', 'Escape', 'ArrowDown']) {
      for (const [, init] of COMPOSING) await field.trigger('keydown', { key, ...init })
    }
    expect(palette.emitted('run')).toBeUndefined()
    expect(palette.emitted('close')).toBeUndefined()
    expect(palette.find('[aria-selected="true"]').text()).toContain('前往首页')
    await field.trigger('keydown', { key: 'Escape' })
    expect(palette.emitted('close')).toHaveLength(1)
  })
})

// One dialog whose `dirty` and open state the test sets; its body holds a button, then fields.
const state = { open: ref(false), dirty: ref(false), closed: 0 }
const Form = defineComponent({
  setup: () => () =>
    h(
      ModalDialog,
      {
        open: state.open.value,
        dirty: state.dirty.value,
        title: '表单',
        onClose: () => {
          state.closed += 1
          state.open.value = false
        },
      },
      () => [
        h('button', { type: 'button', class: 'inside' }, '帮助'),
        h('input', { type: 'checkbox' }),
        h('input', { type: 'text', class: 'first' }),
        h('textarea'),
      ],
    ),
})
async function openForm({ dirty }) {
  Object.assign(state, { closed: 0 })
  state.dirty.value = dirty
  state.open.value = false
  track(mount(Form, { attachTo: document.body }))
  state.open.value = true
  await nextTick()
  await nextTick()
}
const backdrop = () => document.querySelector('.modal-dialog')
function pressAndRelease(down, up) {
  down.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
  up.dispatchEvent(new MouseEvent('click', { bubbles: true }))
  return nextTick()
}

describe('a form dialog with typed input', () => {
  it('asks before Esc or the backdrop drops it, and stays when the writer says no', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await openForm({ dirty: true })
    await press('Escape')
    await pressAndRelease(backdrop(), backdrop())
    expect(confirm.mock.calls).toEqual([[DISCARD_QUESTION], [DISCARD_QUESTION]])
    expect(state.closed).toBe(0)
    confirm.mockReturnValue(true)
    await pressAndRelease(backdrop(), backdrop())
    expect(state.closed).toBe(1)
    expect(shownTitles()).toEqual([])
  })

  it('closes without asking when nothing was typed, or by its own close button', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await openForm({ dirty: false })
    await press('Escape')
    expect(state.closed).toBe(1)
    await openForm({ dirty: false })
    await pressAndRelease(backdrop(), backdrop())
    expect(state.closed).toBe(1)
    await openForm({ dirty: true })
    document.querySelector('.modal-dialog__close').click()
    await nextTick()
    expect(state.closed).toBe(1)
    expect(confirm).not.toHaveBeenCalled()
  })

  it('stays open when a press inside the box is let go over the backdrop', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await openForm({ dirty: false })
    await pressAndRelease(document.querySelector('.first'), backdrop())
    // The click lands on the backdrop itself, as a browser sends it after a drag out of a field.
    backdrop().dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await nextTick()
    expect(state.closed).toBe(0)
    expect(confirm).not.toHaveBeenCalled()
  })

  it('opens with the first field focused and gives the focus back on closing', async () => {
    const opener = document.createElement('button')
    document.body.append(opener)
    opener.focus()
    await openForm({ dirty: false })
    expect(document.activeElement).toBe(document.querySelector('.first'))
    await press('Escape')
    expect(document.activeElement).toBe(opener)
  })

  it('keeps the chapter name selected as its dialog chose', async () => {
    const name = track(mount(ChapterNameDialog, { props: { show: false, defaultTitle: '第一章' }, attachTo: document.body }))
    await name.setProps({ show: true })
    await nextTick()
    await nextTick()
    const field = document.querySelector('#chapter-name-field')
    expect(document.activeElement).toBe(field)
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3])
  })
})

// Each form dialog: how it opens, and every field the writer can type into, each typed alone.
const chapters = [{ id: 7, chapterIndex: 1, title: '开端' }]
const event = { id: 3, chapterId: 7, chapterIndex: 1, eventType: 'important_event', description: '出发' }
const timeChange = { ...event, eventType: 'time_change', durationHours: 1 }
// The dialogs that are not bare draw over the page's body, out of the wrapper.
function typeInto(selector, text, nth = 0) {
  const field = document.querySelectorAll(`[role="dialog"] ${selector}`)[nth]
  field.value = text
  field.dispatchEvent(new Event('input', { bubbles: true }))
  return nextTick()
}
async function chooseTimeChange() {
  ;[...document.querySelectorAll('[role="dialog"] [role="radio"]')].find((b) => b.textContent.includes('时间变化')).click()
  await nextTick()
}
const newBook = ['新建书籍', BookEditDialog, { show: true }, 'update:show']
const editBook = ['编辑书籍', BookEditDialog, { show: true, book: { id: 1, title: '长夜', typeName: '玄幻' } }, 'update:show']
const quickAdd = ['添加时间线事件', TimelineQuickAddDialog, { open: true, chapters }, 'close']
const editEvent = ['编辑时间线事件', TimelineEditDialog, { open: true, chapters, event }, 'close']
const editTimeChange = ['编辑时间变化', TimelineEditDialog, { open: true, chapters, event: timeChange }, 'close']
// [form, field, how the writer types into it]
const FIELDS = [
  [newBook, '书名', () => typeInto('input', '长夜')],
  [newBook, '类型', () => typeInto('input', '都市', 1)],
  [newBook, '简介', () => typeInto('textarea', '简介')],
  [editBook, '书名', () => typeInto('input', '长夜 续')],
  [editBook, '类型', () => typeInto('input', '都市', 1)],
  [editBook, '简介', () => typeInto('textarea', '简介')],
  [['保存章节', ChapterNameDialog, { show: true, defaultTitle: '第一章' }, 'cancel'], '章节名', () => typeInto('input', '第一章 起')],
  [quickAdd, '事件描述', () => typeInto('textarea', '离开村庄')],
  [quickAdd, '故事内时间', () => typeInto('input[type="text"]', '第三天')],
  [quickAdd, '持续时长', async () => (await chooseTimeChange(), typeInto('input[type="number"]', '2'))],
  [editEvent, '事件描述', () => typeInto('textarea', '出发了')],
  [editEvent, '故事内时间', () => typeInto('input[type="text"]', '第三天')],
  [editEvent, '相关角色', () => typeInto('input[type="text"]', '张三', 1)],
  [editTimeChange, '持续时长', () => typeInto('input[type="number"]', '5')],
  [['解决伏笔', ForeshadowingActionDialog, { open: true, mode: 'resolve', chapters, thread: { id: 'a', title: '玉佩' } }, 'close'], '解决说明', () => typeInto('textarea', '合二为一')],
]

describe('the form dialogs', () => {
  it('close on Esc as they opened, and ask once anything was typed into any one field', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    for (const [[form, component, props, closing], field, type] of FIELDS) {
      const name = `${form}: ${field}`
      const w = track(mount(component, { props, attachTo: document.body }))
      await nextTick()
      await press('Escape')
      expect(w.emitted(closing), name).toHaveLength(1)
      expect(confirm, name).not.toHaveBeenCalled()
      await type()
      await press('Escape')
      expect(confirm, name).toHaveBeenCalledTimes(1)
      expect(w.emitted(closing), name).toHaveLength(1)
      confirm.mockClear()
      w.unmount()
      wrappers = []
    }
  })
})
