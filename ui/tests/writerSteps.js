// A writer's steps, done alike to the chapter editor and to the plain editor, and the
// comparison of the two after each. Shared by the command table, the table of mended faults
// and the randomized comparison.
import { afterAll, afterEach, beforeAll, expect, vi } from 'vitest'
import { Editor as Core } from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import HardBreak from '@tiptap/extension-hard-break'
import { Color, TextStyle } from '@tiptap/extension-text-style'
import { AllSelection, NodeSelection, Selection, TextSelection } from '@tiptap/pm/state'
import { dropPoint } from '@tiptap/pm/transform'
import { editorExtensions } from '../components/editor/extensions'
import { editorContent } from '../components/editor/normalize'
import { chapterBlocks, chapterHTML, meetWholeChapter } from '../components/editor/chapterModel'
import { cancelLoading, loadRest, splitContent } from '../components/editor/loadInParts'
import { TOOLS, runToolOn } from '../components/editor/toolbar'

// Sizes of a chapter's parts small enough that a chapter of a dozen blocks loads in parts, and
// the writer's steps go on a line before the rest.
export const SMALL_LOAD = Object.freeze({ first: 3, part: 4, margin: 1 })

// Editors are kept between tests and put back to the state they opened in (a state is a value:
// its document, its history and the place of the blocks still to come alike), which costs a
// tenth of opening one. Only the chapters opened last keep theirs, and no long one: a randomized
// campaign opens a chapter of its own, and the HTML of each reopening, every sequence, and an
// editor of a chapter at the real sizes holds tens of megabytes of the test page's nodes.
const pool = new Map()
const POOLED_CHAPTERS = 64
const POOLED_LENGTH = 20000
let inUse = []
function pooled(key, open, reopen) {
  if (key.length > POOLED_LENGTH) {
    const ed = open()
    inUse.push({ ed, key, free: null })
    return ed
  }
  const free = pool.get(key) ?? []
  pool.delete(key)
  pool.set(key, free)
  for (const [old, list] of pool) {
    if (pool.size <= POOLED_CHAPTERS) break
    list.forEach(({ ed }) => ed.destroy())
    pool.delete(old)
  }
  let entry = free.pop()
  if (entry) {
    entry.ed.view.updateState(entry.initial)
    reopen?.(entry.ed)
  } else {
    const ed = open()
    entry = { ed, initial: ed.state, free, key }
  }
  inUse.push(entry)
  return entry.ed
}
// Hands the editors taken since the last call back to the pool (those of a chapter no longer
// kept are destroyed).
export function releaseEditors() {
  inUse.forEach((entry) => {
    cancelLoading(entry.ed)
    if (pool.get(entry.key) === entry.free) entry.free.push(entry)
    else entry.ed.destroy()
  })
  inUse = []
}

// The chapter editor's editor, opened on `value` as the component opens it: the chapter's
// start at once, the rest in parts of `sizes`.
export function openOurs(value, sizes = SMALL_LOAD) {
  const { first, rest } = splitContent(editorContent(value), sizes)
  const start = (ed) => loadRest(ed, rest, () => {}, sizes)
  return pooled(`ours ${sizes.first} ${sizes.part} ${value}`, () => {
    const ed = new Core({ extensions: editorExtensions(), content: first })
    start(ed)
    return ed
  }, start)
}
// The plain editor: the library configured as the editor is meant to be and nothing more,
// written out here rather than taken from the editor's own list, so that a fault the chapter
// editor's own extensions bring (its Ctrl+Home, its typed text, the order of its blocks) shows
// against it. The kit with its own hard break off, headings 1 to 4, lists keeping marks and not
// attributes, every other member with its defaults and in its order (the kit holds the list
// item already); the text-style mark merging nested spans, its colour; the hard break with
// Enter as its one key.
const plainExtensions = () => [
  StarterKit.configure({
    hardBreak: false,
    heading: { levels: [1, 2, 3, 4] },
    bulletList: { keepMarks: true, keepAttributes: false },
    orderedList: { keepMarks: true, keepAttributes: false },
  }),
  TextStyle.configure({ mergeNestedSpanStyles: true }),
  Color,
  HardBreak.extend({
    addKeyboardShortcuts() {
      return { Enter: () => this.editor.commands.setHardBreak() }
    },
  }),
]
// A stored chapter as the plain editor reads it: a value holding "<" directly followed by p,
// br, div or h1 to h6 (so pre too) is HTML, taken as it is; any other is text, read as text:
// each line feed a line break and every other character as it is. (Text read as HTML, each
// line feed made <br>, loses the spaces and tabs the HTML reader folds: mended.)
const HTML_HINT = /<(p|br|div|h[1-6])/
export function plainReading(value) {
  const text = value == null ? '' : String(value)
  if (HTML_HINT.test(text)) return text
  const lines = text.split('\n').map((line, i) => [...(i > 0 ? [{ type: 'hardBreak' }] : []), ...(line ? [{ type: 'text', text: line }] : [])])
  return { type: 'doc', content: [{ type: 'paragraph', content: lines.flat() }] }
}
// The plain editor on the same value.
export function openPlain(value) {
  return pooled(`plain ${value}`, () => new Core({ extensions: plainExtensions(), content: plainReading(value) }))
}

// Ctrl+Home or Ctrl+End left to the browser: its caret at the text's very start or end, read
// back by the view as it reads any caret the browser puts (a gap caret where one is valid,
// else the nearest place for text).
function browserCaretToEnd(view, end) {
  const $pos = view.state.doc.resolve(end ? view.state.doc.content.size : 0)
  const sel = view.someProp('createSelectionBetween', (f) => f(view, $pos, $pos)) ?? TextSelection.between($pos, $pos)
  view.dispatch(view.state.tr.setSelection(sel).scrollIntoView())
}

// Shift+Ctrl+Home or Shift+Ctrl+End left to the browser: the head of its selection at the
// text's very start or end, the anchor where the view put it, read back by the view as it
// reads any selection the browser puts (the nearest places for text, a head moving forward
// looking forward first).
function browserSelectionToEnd(view, end) {
  const { doc, selection } = view.state
  const $anchor = doc.resolve(selection.anchor)
  const $head = doc.resolve(end ? doc.content.size : 0)
  const bias = selection.head < $head.pos ? 1 : -1
  const sel = view.someProp('createSelectionBetween', (f) => f(view, $anchor, $head)) ?? TextSelection.between($anchor, $head, bias)
  view.dispatch(view.state.tr.setSelection(sel).scrollIntoView())
}

// The hooks of a file using these steps: its editors go back after each test; a writer's steps
// come a moment apart (each its own entry in the history) unless a step says otherwise.
export function useEditors() {
  afterEach(releaseEditors)
  beforeAll(() => vi.useFakeTimers({ toFake: ['Date'] }))
  afterAll(() => {
    vi.useRealTimers()
    releaseEditors()
    for (const free of pool.values()) free.forEach(({ ed }) => ed.destroy())
    pool.clear()
  })
}
// A writer's next step, a moment later: a step of its own in the history.
export function settle(ms = 1000) {
  vi.setSystemTime(Date.now() + ms)
}

// The position of column `col` of line `line`, counting a line for every text block and every
// line break.
export function posAt(ed, line, col) {
  let n = -1
  let found = null
  ed.state.doc.descendants((node, pos) => {
    if (found !== null) return false
    if (!node.isTextblock) return true
    n += 1
    let at = pos + 1
    node.forEach((child) => {
      if (found !== null) return
      if (child.type.name === 'hardBreak') {
        if (n === line) found = at
        n += 1
      } else if (n === line && col <= child.nodeSize) found = at + col
      else if (n === line) col -= child.nodeSize
      at += child.nodeSize
    })
    if (found === null && n === line) found = at
    return false
  })
  if (found === null) throw new Error(`no line ${line}`)
  return found
}

// The position of the first `text` in the document (after `skip` earlier ones).
export function textPos(ed, text, skip = 0) {
  let found = null
  ed.state.doc.descendants((node, pos) => {
    if (found !== null || !node.isText) return found === null
    let at = node.text.indexOf(text)
    while (at >= 0 && skip > 0) {
      skip -= 1
      at = node.text.indexOf(text, at + 1)
    }
    if (at >= 0) found = pos + at
    return false
  })
  if (found === null) throw new Error(`no ${text}`)
  return found
}

const setSelection = (ed, sel) => ed.view.dispatch(ed.state.tr.setSelection(sel))
// A caret or a selection between two positions, as a click or a drag puts it (near a text
// position when one given is none).
export function selectBetween(ed, anchor, head = anchor) {
  const { doc } = ed.state
  const clamp = (p) => Math.max(0, Math.min(doc.content.size, p))
  const a = Selection.near(doc.resolve(clamp(anchor)))
  const h = Selection.near(doc.resolve(clamp(head)))
  setSelection(ed, TextSelection.between(a.$head, h.$head))
}
export const selectAll = (ed) => setSelection(ed, new AllSelection(ed.state.doc))

// Text typed as the view takes it: through the input rules, else into the selection.
export function type(ed, text) {
  for (const ch of text) {
    const { view } = ed
    const { from, to } = view.state.selection
    const deflt = () => view.state.tr.insertText(ch)
    if (!view.someProp('handleTextInput', (f) => f(view, from, to, ch, deflt))) view.dispatch(deflt())
  }
}

// An input method's text: in the text while composing, the input rules once it is committed.
export async function compose(ed, text) {
  const { view } = ed
  view.dispatch(view.state.tr.insertText(text).setMeta('composition', 1))
  view.dom.dispatchEvent(new Event('compositionend'))
  await new Promise((done) => setTimeout(done, 0))
}

// A key as the page hands it to the editor, named as the keymaps name it ("Mod-Shift-b");
// `key` overrides the event's key as a browser sends it (Ctrl+Shift+B sends "B").
export function press(ed, name, key = null) {
  const keys = name.split(/-(?!$)/)
  const base = keys.find((k) => !['Mod', 'Alt', 'Ctrl', 'Shift'].includes(k))
  const has = (k) => keys.includes(k)
  const keyCode = base.length === 1 ? base.toUpperCase().charCodeAt(0) : { Backspace: 8, Tab: 9, Enter: 13, Delete: 46, Home: 36, End: 35 }[base] ?? 0
  const event = new KeyboardEvent('keydown', {
    key: key ?? base,
    keyCode,
    ctrlKey: has('Mod') || has('Ctrl'),
    altKey: has('Alt'),
    shiftKey: has('Shift'),
    bubbles: true,
    cancelable: true,
  })
  ed.view.dom.dispatchEvent(event)
  if (event.defaultPrevented) return
  if ((base === 'Home' || base === 'End') && event.ctrlKey)
    return event.shiftKey ? browserSelectionToEnd(ed.view, base === 'End') : browserCaretToEnd(ed.view, base === 'End')
  // What the browser itself does with a deletion key the editor leaves to it.
  const { state } = ed
  const { from, empty } = state.selection
  if (!['Backspace', 'Delete'].includes(base)) return
  if (!empty) return ed.view.dispatch(state.tr.deleteSelection())
  const [a, b] = base === 'Backspace' ? [from - 1, from] : [from, from + 1]
  if (a >= 0 && b <= state.doc.content.size && state.doc.resolve(a).sameParent(state.doc.resolve(b)) && state.doc.resolve(a).parent.isTextblock)
    ed.view.dispatch(state.tr.delete(a, b))
}

// A paste of text or of HTML, as the view takes it from the clipboard.
export const pasteText = (ed, text) => ed.view.pasteText(text, new Event('paste'))
export const pasteHTML = (ed, html) => ed.view.pasteHTML(html, new Event('paste'))

// The selection as the clipboard gets it on a copy or a cut: its HTML and its text.
export function clipboardOf(ed) {
  const { selection } = ed.state
  if (selection.empty) return null
  const { dom, text } = ed.view.serializeForClipboard(selection.content())
  return { html: dom.innerHTML, text }
}
// A cut, as the view does it after filling the clipboard.
export function cut(ed) {
  const clip = clipboardOf(ed)
  if (clip) ed.view.dispatch(ed.state.tr.deleteSelection().scrollIntoView().setMeta('uiEvent', 'cut'))
  return clip
}

// The selection dragged and dropped at `target` (a position of the document before the drag),
// moved, as the view's drop handler does it once it has the drop's position.
export function drop(ed, target) {
  const { view } = ed
  const sel = view.state.selection
  if (sel.empty) return
  let slice = view.serializeForClipboard(sel.content()).slice
  view.someProp('transformPasted', (f) => {
    slice = f(slice, view, false)
  })
  const event = new Event('drop')
  if (view.someProp('handleDrop', (f) => f(view, event, slice, true))) return
  const $mouse = view.state.doc.resolve(Math.max(0, Math.min(view.state.doc.content.size, target)))
  let insertPos = dropPoint(view.state.doc, $mouse.pos, slice) ?? $mouse.pos
  const tr = view.state.tr
  if (sel instanceof NodeSelection) sel.replace(tr)
  else tr.deleteSelection()
  const pos = tr.mapping.map(insertPos)
  const isNode = slice.openStart === 0 && slice.openEnd === 0 && slice.content.childCount === 1
  const before = tr.doc
  if (isNode) tr.replaceRangeWith(pos, pos, slice.content.firstChild)
  else tr.replaceRange(pos, pos, slice)
  if (tr.doc.eq(before)) return
  let end = tr.mapping.map(insertPos)
  tr.mapping.maps[tr.mapping.maps.length - 1].forEach((_f, _t, _nf, newTo) => (end = newTo))
  tr.setSelection(TextSelection.between(tr.doc.resolve(pos), tr.doc.resolve(end)))
  view.dispatch(tr.setMeta('uiEvent', 'drop'))
}

// The toolbar's buttons by title, and their commands as the button runs them.
const TOOLBAR = Object.fromEntries(TOOLS.flat().map((tool) => [tool.title, tool]))
export const clickTool = (ed, title) => runToolOn(ed, TOOLBAR[title])

// Where two texts first differ, with a little of each around it.
export function difference(a, b) {
  if (a === b) return null
  let i = 0
  while (a[i] === b[i]) i += 1
  return `ours …${a.slice(Math.max(0, i - 40), i + 40)}… plain …${b.slice(Math.max(0, i - 40), i + 40)}…`
}

const json = (value) => JSON.stringify(value ?? null)
// Saved HTML without the mark by which the chapter editor keeps the whitespace the HTML reader
// would fold: the plain editor's HTML of the same blocks.
export const withoutKeptMark = (html) => html.replaceAll(' style="white-space: pre-wrap;"', '')
// What differs between the two editors after a step, or null: the chapter (the same blocks
// give the same HTML and text), the selection, the marks chosen for the next character, and
// on request the HTML after saving and opening again. Ours has passed the gate every writer's
// event passes, so it holds the whole chapter.
export function divergence(ours, plain, { reopen = false, sizes = SMALL_LOAD } = {}) {
  // Each editor has a schema of its own: the blocks are compared as values.
  if (json(chapterBlocks(ours).toJSON()) !== json(plain.state.doc.content.toJSON()))
    return `HTML: ${difference(withoutKeptMark(chapterHTML(ours)), plain.getHTML()) ?? 'the same, but not the same blocks'}`
  const [a, b] = [ours.state, plain.state]
  if (json(a.selection.toJSON()) !== json(b.selection.toJSON())) return `selection: ours ${json(a.selection.toJSON())} plain ${json(b.selection.toJSON())}`
  const marks = (state) => json(state.storedMarks?.map((mark) => mark.toJSON()))
  if (marks(a) !== marks(b)) return `marks for the next character: ours ${marks(a)} plain ${marks(b)}`
  if (!reopen) return null
  // Saved and opened again: ours gives back the same characters; the plain editor's HTML
  // opened in each reads alike.
  const saved = chapterHTML(ours)
  const again = openOurs(saved, sizes)
  meetWholeChapter(again)
  const characters = (ed) => { const blocks = chapterBlocks(ed); return blocks.textBetween(0, blocks.size, '\n', '\n') }
  if (characters(again) !== characters(ours)) return `characters after saving and opening again: ${difference(characters(again), characters(ours))}`
  // Saved again, the same HTML; where the library itself writes what it read otherwise (two
  // spans of one colour written two ways read back as one), the HTML settles at the next save.
  const savedAgain = chapterHTML(again)
  if (savedAgain !== saved) {
    const third = openOurs(savedAgain, sizes)
    meetWholeChapter(third)
    if (chapterHTML(third) !== savedAgain) return `HTML saved a third time: ${difference(chapterHTML(third), savedAgain)}`
  }
  const html = plain.getHTML()
  const ofPlain = openOurs(html, sizes)
  meetWholeChapter(ofPlain)
  const reopened = difference(withoutKeptMark(chapterHTML(ofPlain)), openPlain(html).getHTML())
  return reopened ? `the plain editor's HTML opened again: ${reopened}` : null
}

// Runs `step(ed)` on both editors (ours past the gate first) and expects them alike after it.
export async function expectSameAfter(ours, plain, steps, what = '') {
  for (const [name, step] of steps) {
    meetWholeChapter(ours)
    await step(ours)
    await step(plain)
    settle()
    expect(divergence(ours, plain), `${what}after ${name || 'the action'}`).toBe(null)
  }
}
