import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import InkButton from '../components/InkButton.vue'
import InkInput from '../components/InkInput.vue'
import SuggestionChip from '../components/SuggestionChip.vue'
import Editor from '../components/editor/Editor.vue'

let wrappers = []
const track = (w) => (wrappers.push(w), w)
afterEach(() => {
  wrappers.forEach((w) => w.unmount())
  wrappers = []
})

describe('shared components', () => {
  it('InkButton emits click only when neither disabled nor loading', async () => {
    for (const [props, clicks] of [
      [{}, 1],
      [{ loading: true }, 0],
      [{ disabled: true }, 0],
    ]) {
      const w = track(mount(InkButton, { props, slots: { default: '保存' } }))
      await w.trigger('click')
      expect(w.emitted('click')?.length ?? 0, JSON.stringify(props)).toBe(clicks)
    }
  })

  it('InkInput passes its limit on and emits every input', async () => {
    const w = track(mount(InkInput, { props: { modelValue: '', maxlength: 100 } }))
    expect(w.attributes('maxlength')).toBe('100')
    await w.setValue('书名')
    expect(w.emitted('update:modelValue')).toEqual([['书名']])
  })

  it('SuggestionChip shows its icon and stays quiet when disabled', async () => {
    const w = track(mount(SuggestionChip, { props: { icon: '✨', label: '续写', disabled: true } }))
    expect(w.text()).toBe('✨续写')
    await w.trigger('click')
    expect(w.emitted('click')).toBeUndefined()
  })
})

describe('Editor', () => {
  const mountEditor = async (modelValue) => {
    const w = track(mount(Editor, { props: { modelValue }, attachTo: document.body }))
    await nextTick()
    await nextTick()
    return w
  }
  it('shows plain lines as one paragraph with line breaks', async () => {
    const w = await mountEditor('第一行\n第二行')
    expect(w.find('.ink-editor-content p').text()).toBe('第一行第二行')
    // The break ending a line with text is drawn as that line's box end, not as the browser's <br>.
    expect(w.findAll('.ink-editor-content p .ink-line-end').length).toBe(1)
  })

  it('keeps only what its schema knows of stored HTML', async () => {
    const w = await mountEditor(
      '<p>甲<img src="x" onerror="window.__hit=1"><a href="javascript:window.__hit=2">链</a><a href="https://example.invalid/">好</a></p>',
    )
    const area = w.find('.ink-editor-content')
    expect(area.find('img').exists()).toBe(false)
    expect(area.element.innerHTML).not.toContain('onerror')
    expect(area.element.innerHTML).not.toContain('javascript:')
    expect(area.find('a[href="https://example.invalid/"]').exists()).toBe(true)
    expect(window.__hit).toBeUndefined()
  })

  it('does not reset itself when handed its own HTML, and replaces silently otherwise', async () => {
    const w = await mountEditor('<p>原文</p>')
    const own = w.vm.$el.querySelector('.ink-editor-content').innerHTML
    await w.setProps({ modelValue: '<p>原文</p>' })
    expect(w.vm.$el.querySelector('.ink-editor-content').innerHTML).toBe(own)
    await w.setProps({ modelValue: '<p>新的</p>' })
    await nextTick()
    expect(w.find('.ink-editor-content').text()).toBe('新的')
    expect(w.emitted('update:modelValue')).toBeUndefined()
  })

  it('has a toolbar only while editable and a placeholder while empty', async () => {
    const w = await mountEditor('')
    expect(w.find('[role="toolbar"]').exists()).toBe(true)
    expect(w.find('.ink-editor__placeholder').text()).toBe('开始写作...')
    await w.setProps({ editable: false })
    expect(w.find('[role="toolbar"]').exists()).toBe(false)
    expect(w.find('.ink-editor-content').attributes('contenteditable')).toBe('false')
  })
})

describe('editor schema', () => {
  const make = async (content) => {
    const { Editor: Core } = await import('@tiptap/core')
    const { editorExtensions } = await import('../components/editor/extensions')
    const ed = new Core({ extensions: editorExtensions(), content })
    ed.commands.focus('end')
    return ed
  }

  it('breaks the line on Enter, in a paragraph and in a list item alike', async () => {
    const para = await make('<p>甲</p>')
    para.commands.keyboardShortcut('Enter')
    para.commands.insertContent('乙')
    expect(para.getHTML()).toBe('<p>甲<br>乙</p>')
    para.destroy()

    const list = await make('<ul><li><p>一</p></li></ul>')
    list.commands.keyboardShortcut('Enter')
    list.commands.insertContent('二')
    // The trailing node keeps a paragraph after the list.
    expect(list.getHTML()).toBe('<ul><li><p>一<br>二</p></li></ul><p></p>')
    list.destroy()
  })

  it('keeps headings up to level 4 and text colour, and no extension twice', async () => {
    const ed = await make('<h4>四</h4><h5>五</h5><p><span style="color: rgb(255, 0, 0)">红</span></p>')
    expect(ed.getHTML()).toBe('<h4>四</h4><p>五</p><p><span style="color: rgb(255, 0, 0);">红</span></p>')
    const names = ed.extensionManager.extensions.map((e) => e.name)
    expect(names.length).toBe(new Set(names).size)
    ed.destroy()
  })
})
