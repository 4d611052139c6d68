// Esc on the shared dialog: it closes the dialog on top as its own close control would, and
// nothing where the dialog has no close control.
import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import ModalDialog from '../components/shared/ModalDialog.vue'
import ForeshadowingResolutionDialog from '../components/writing/ForeshadowingResolutionDialog.vue'
import SaveProgressDialog from '../components/writing/SaveProgressDialog.vue'
import ChapterNameDialog from '../components/writing/ChapterNameDialog.vue'

let wrappers = []
const track = (w) => (wrappers.push(w), w)
afterEach(() => {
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
