// Typed text and typed deletions taken by the editor itself, as the browser announces them
// (beforeinput): each case is the chapter, where the caret is, the input, and the chapter the
// writer means, written out here.
import { afterEach, describe, expect, it } from 'vitest'
import { Editor as Core } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../components/editor/extensions'
import { textPos } from './writerSteps'

// The page here lays nothing out: a range measures as an empty box where the view scrolls to
// the caret.
Range.prototype.getClientRects ??= () => []
Range.prototype.getBoundingClientRect ??= () => ({ top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0, x: 0, y: 0 })

let editors = []
afterEach(() => {
  editors.forEach((ed) => ed.destroy())
  editors = []
  document.body.replaceChildren()
})
function open(html) {
  const element = document.createElement('div')
  document.body.append(element)
  const ed = new Core({ element, extensions: editorExtensions(), content: html })
  editors.push(ed)
  ed.view.focus()
  return ed
}
// The caret at `pos`, in the editor and on the page alike (as after the view has read it).
function caretAt(ed, pos) {
  ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, pos)))
  const { node, offset } = ed.view.domAtPos(pos)
  document.getSelection().collapse(node, offset)
}
// The range of the document between `from` and `to` as the page names it.
function pageRange(ed, from, to) {
  const start = ed.view.domAtPos(from)
  const end = ed.view.domAtPos(to)
  return new StaticRange({ startContainer: start.node, startOffset: start.offset, endContainer: end.node, endOffset: end.offset })
}
// A beforeinput as the browser sends it; answers whether the editor took it.
function input(ed, inputType, { data = null, range = null } = {}) {
  const event = new InputEvent('beforeinput', { inputType, data, bubbles: true, cancelable: true })
  if (range) event.getTargetRanges = () => [range]
  ed.view.dom.dispatchEvent(event)
  return event.defaultPrevented
}

const after = (text, skip = 0) => (ed) => textPos(ed, text, skip) + text.length
const before = (text, skip = 0) => (ed) => textPos(ed, text, skip)

// Name, chapter, caret, input (type, data, the range deleted as [from, to] around the caret),
// the chapter after it.
const CASES = [
  ['a character typed', '<p>夜色</p>', after('夜'), ['insertText', '甲'], '<p>夜甲色</p>'],
  ['a character typed at a line’s start', '<p>一<br>二</p>', before('二'), ['insertText', '甲'], '<p>一<br>甲二</p>'],
  ['an emoji typed', '<p>夜色</p>', after('夜色'), ['insertText', '🙂'], '<p>夜色🙂</p>'],
  ['an input rule completed', '<p>-</p>', after('-'), ['insertText', ' '], '<ul><li><p></p></li></ul><p></p>'],
  ['an emoji deleted backward, both halves', '<p>尾🙂</p>', after('尾🙂'), ['deleteContentBackward', null, [-2, 0]], '<p>尾</p>'],
  ['an emoji deleted forward, both halves', '<p>🙂尾</p>', before('🙂'), ['deleteContentForward', null, [0, 2]], '<p>尾</p>'],
  ['an emoji with a skin tone deleted whole', '<p>甲👍🏽乙</p>', after('甲👍🏽'), ['deleteContentBackward', null, [-4, 0]], '<p>甲乙</p>'],
  ['a character deleted backward', '<p>夜色</p>', after('夜色'), ['deleteContentBackward', null, [-1, 0]], '<p>夜</p>'],
  ['a line break deleted backward', '<p>一<br>二</p>', before('二'), ['deleteContentBackward', null, [-1, 0]], '<p>一二</p>'],
  ['a deletion over a paragraph’s start left to the browser', '<p>一</p><p>二</p>', before('二'), ['deleteContentBackward', null, [-2, 0]], null],
]

describe('typed text and deletions', () => {
  it.each(CASES)('%s', (_name, chapter, caret, [type, data, around], expected) => {
    const ed = open(chapter)
    const at = caret(ed)
    caretAt(ed, at)
    const range = around ? pageRange(ed, at + around[0], at + around[1]) : null
    const taken = input(ed, type, { data, range })
    expect(taken).toBe(expected !== null)
    expect(ed.getHTML()).toBe(expected ?? chapter)
  })

  it('leaves the text to the browser while the page’s caret is elsewhere', () => {
    const ed = open('<p>夜色</p>')
    caretAt(ed, 2)
    ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, 3)))
    document.getSelection().collapse(ed.view.domAtPos(1).node, ed.view.domAtPos(1).offset)
    expect(input(ed, 'insertText', { data: '甲' })).toBe(false)
    expect(ed.getHTML()).toBe('<p>夜色</p>')
  })
})
