import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Editor as Core, getHTMLFromFragment } from '@tiptap/core'
import Editor from '../components/editor/Editor.vue'
import { editorExtensions } from '../components/editor/extensions'
import { editorContent } from '../components/editor/normalize'
import { chapterBlocks, chapterHTML, chapterHTMLInSlices } from '../components/editor/chapterModel'
import { loadRest, splitContent } from '../components/editor/loadInParts'
import { SMALL_LOAD } from './writerSteps'

let editors = []
afterEach(() => {
  editors.forEach((ed) => ed.destroy())
  editors = []
  vi.useRealTimers()
})
const make = (content) => {
  const ed = new Core({ extensions: editorExtensions(), content: editorContent(content) })
  editors.push(ed)
  return ed
}
// Runs the generator to its end: the HTML and how many slices it was made in.
function drain(steps) {
  let slices = 1
  for (;;) {
    const next = steps.next()
    if (next.done) return { html: next.value, slices }
    slices += 1
  }
}

const lines = (n, word = '行') => Array.from({ length: n }, (_, i) => `第${i}${word}`)
// Marks over the line breaks and across the places a slice may end, special characters, and
// blocks of every kind between long paragraphs.
const marked = lines(300).map((l, i) => (i % 7 === 0 ? `<strong>${l}<br><em>&lt;${l}&amp;</em></strong>` : l)).join('<br>')
const CHAPTERS = [
  ['plain text of 1,200 lines (more children than a slice holds)', lines(1200).join('\n')],
  ['300 paragraphs (more blocks than a slice holds)', lines(300, '段').map((p) => `<p>${p}</p>`).join('')],
  ['marks across the line breaks', `<p>${marked}</p><p>短</p>`],
  ['a paragraph wholly in bold', `<p><strong>${lines(400).join('<br>')}</strong></p>`],
  [
    'every kind of block',
    `<h2>标题</h2><p>${lines(50).join('<br>')}</p><ul><li><p>一</p></li><li><p>二</p></li></ul>` +
      `<blockquote><p>引</p></blockquote><pre><code>${lines(40).join('\n')}</code></pre><ol><li><p>三</p></li></ol><p></p>`,
  ],
  ['a short chapter', '<p>开篇</p>'],
  ['nothing', ''],
]

describe('the chapter HTML made in slices', () => {
  it.each(CHAPTERS)('%s: the same text as made whole, at every slice size', (_, content) => {
    // The library's own HTML of the whole, made here in one piece.
    const reference = make(content)
    const whole = getHTMLFromFragment(reference.state.doc.content, reference.schema)
    expect(chapterHTML(reference)).toBe(whole)
    // Each size on an editor of its own: nothing of the chapter made before.
    for (const size of [{}, { blocks: 1, children: 9 }, { blocks: 3, children: 7, run: 2 }, { blocks: 64, children: 40 }]) {
      expect(drain(chapterHTMLInSlices(make(content), size)).html).toBe(whole)
    }
  })

  it('makes a long chapter in many slices and a short one in one', () => {
    const small = { blocks: 8, children: 16 }
    expect(drain(chapterHTMLInSlices(make(lines(400).join('\n')), small)).slices).toBeGreaterThan(10)
    expect(drain(chapterHTMLInSlices(make(lines(200, '段').map((p) => `<p>${p}</p>`).join('')), small)).slices).toBeGreaterThan(10)
    expect(drain(chapterHTMLInSlices(make('<p>开篇</p>'), small)).slices).toBe(1)
  })

  it('holds the blocks that have not come into the editor yet', () => {
    const value = lines(200, '段').map((p) => `<p>${p}</p>`).join('')
    const { first, rest } = splitContent(editorContent(value), SMALL_LOAD)
    expect(rest.length).toBeGreaterThan(0)
    const ed = new Core({ extensions: editorExtensions(), content: first })
    editors.push(ed)
    loadRest(ed, rest, () => {}, SMALL_LOAD)
    const loaded = make(value)
    const whole = getHTMLFromFragment(loaded.state.doc.content, loaded.schema)
    expect(drain(chapterHTMLInSlices(ed, { blocks: 8, children: 16 })).html).toBe(whole)
    expect(getHTMLFromFragment(chapterBlocks(ed), ed.schema)).toBe(whole)
    expect(chapterHTML(ed)).toBe(whole)
  })
})

describe('the editor after a pause', () => {
  async function typing(content) {
    vi.useFakeTimers()
    const props = { modelValue: content, updateDelay: 300, sliceSizes: { blocks: 8, children: 16 } }
    const wrapper = mount(Editor, { props, attachTo: document.body })
    await nextTick()
    const ed = wrapper.findComponent({ name: 'EditorContent' }).props('editor')
    ed.commands.finishLoading?.()
    const sent = () => wrapper.emitted('update:modelValue') ?? []
    return { wrapper, ed, sent }
  }
  const LONG = lines(400).join('\n')

  it('sends the HTML of the text as it is when the last slice is done, once', async () => {
    const { wrapper, ed, sent } = await typing(LONG)
    ed.commands.insertContentAt(1, '甲')
    vi.advanceTimersByTime(300)
    // The first slice is made; the rest follow a task each.
    expect(sent()).toHaveLength(0)
    vi.advanceTimersToNextTimer()
    expect(sent()).toHaveLength(0)
    // A key meanwhile: what was made is dropped, and the next pause starts over.
    ed.commands.insertContentAt(1, '乙')
    vi.runAllTimers()
    expect(sent()).toHaveLength(1)
    expect(sent()[0][0]).toBe(chapterHTML(ed))
    expect(sent()[0][0].startsWith('<p>乙甲第0行<br>')).toBe(true)
    wrapper.unmount()
  })

  it('sends the whole HTML at once when flushed between slices, and nothing after', async () => {
    const { wrapper, ed, sent } = await typing(LONG)
    ed.commands.insertContentAt(1, '甲')
    vi.advanceTimersByTime(300)
    wrapper.vm.flush()
    expect(sent()).toHaveLength(1)
    expect(sent()[0][0]).toBe(chapterHTML(ed))
    vi.runAllTimers()
    expect(sent()).toHaveLength(1)
    wrapper.unmount()
  })

  it('leaves nothing running once unmounted mid-way', async () => {
    const { wrapper, ed, sent } = await typing(LONG)
    ed.commands.insertContentAt(1, '甲')
    vi.advanceTimersByTime(300)
    wrapper.unmount()
    vi.runAllTimers()
    expect(sent()).toHaveLength(0)
  })
})
