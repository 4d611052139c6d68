// The chapter as the editor holds it, through its whole life in the editor: opened, replaced
// from outside, closed, met whole by whatever the writer does, and given back as its HTML and
// word count. The editor's document is the chapter itself, block for block as its HTML has it:
// what the writer types, undoes, copies and saves is worked out on the same document the plain
// editor (the library configured as the editor is, alone) would hold, so the two can never give
// different text.
//
// The one form the editor holds a chapter in that the plain editor has not: a long chapter's
// middle blocks not loaded yet (loadInParts.js). It lives only until the rest has come. What
// the writer does in the text that came first, well before the rest (typing, deleting, moving
// the caret, a click), is the very step it would be on the whole chapter, and the rest goes on
// coming after it (near the rest, those first take in enough more of it to be well before it);
// every other way in (a paste, a drop, a shortcut, the toolbar) first puts the whole chapter
// in. The blocks are put in as no step of the history.
// Forms that held a chapter's blocks in other nodes (groups of lines, runs of blocks) moved
// what the writer undid and deleted; they are not to come back.
import { editorExtensions } from './extensions'
import { editorContent } from './normalize'
import { LOAD_SIZES, NOT_TYPED, bringClearOfRest, cancelLoading, finishLoading, isLoading, loadRest, splitContent, wholeDocument } from './loadInParts'
import { SLICE_SIZES, fragmentHTML, fragmentWords, htmlInSlices } from './htmlInSlices'

export { LOAD_SIZES, SLICE_SIZES }

// Every DOM event by which the writer reaches the text: a key, a click, a selection, a paste, a
// drop, a cut or copy, a composition, a touch or the context menu. Each meets the chapter as it
// is stored: the whole of it, unless the event is one of those below on text clear of the rest.
const WRITER_EVENTS = [
  'keydown',
  'mousedown',
  'pointerdown',
  'touchstart',
  'beforeinput',
  'compositionstart',
  'paste',
  'drop',
  'dragstart',
  'cut',
  'copy',
  'contextmenu',
]

// Keys without Ctrl, Alt or the command key that type, delete or move the caret by at most a
// page (besides a character, which types it); the input method's own.
const MOVING_KEYS = new Set(['Enter', 'Backspace', 'Delete', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
  'Home', 'End', 'PageUp', 'PageDown', 'Escape', 'Shift', 'Process', 'Unidentified', 'Dead'])
// The browser's inputs that type into or delete from the selection alone.
const TYPING_INPUTS = new Set(['insertText', 'insertCompositionText', 'insertParagraph', 'insertLineBreak',
  'deleteContentBackward', 'deleteContentForward', 'deleteCompositionText'])

// Whether the selection is clear of the rest for typing `typed`, once as much more of it is in
// as makes it so (bringClearOfRest).
const selectionClear = (editor, typed) => bringClearOfRest(editor, editor.state.selection.from, editor.state.selection.to, typed)
const typedBy = (key) => ([...key].length === 1 ? key : '')
const plainKey = (event) => !event.ctrlKey && !event.metaKey && !event.altKey

// The range of the text element a click is on (null: none, or not one of the document's own).
function clickedElement(view, { target }) {
  if (!(target instanceof Element) || target === view.dom || !view.dom.contains(target)) return null
  try {
    const from = view.posAtDOM(target, 0)
    const to = view.posAtDOM(target, target.childNodes.length)
    return from >= 0 && to >= from ? { from, to } : null
  } catch {
    return null
  }
}
// The place of the text at the point clicked (null: none).
function clickedPoint(view, event) {
  try {
    return view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos ?? null
  } catch {
    return null
  }
}
// Whether a click lands clear of the rest (once as much more of it is in as makes it so):
// within the text element it is on, when that element lies before the rest, else at the point
// clicked.
function clickClear(editor, event) {
  const element = clickedElement(editor.view, event)
  if (element && bringClearOfRest(editor, element.from, element.to)) return true
  const point = clickedPoint(editor.view, event)
  return point !== null && bringClearOfRest(editor, point)
}

// Whether `event` needs the whole chapter first: all but the events above on text clear of
// what is still to come (a plain click, not a third, not with Shift; a key or input that types,
// deletes or moves the caret with the selection clear). Near the rest, those first take in
// the few parts that put the margin's lines between them and it.
function needsWholeChapter(editor, event) {
  switch (event.type) {
    case 'keydown':
      return !(plainKey(event) && typeof event.key === 'string' && (MOVING_KEYS.has(event.key) || [...event.key].length === 1) && selectionClear(editor, typedBy(event.key)))
    case 'beforeinput':
      return !(TYPING_INPUTS.has(event.inputType) && selectionClear(editor, event.inputType === 'insertCompositionText' ? null : event.data ?? ''))
    case 'compositionstart':
      return !selectionClear(editor, null)
    case 'pointerdown':
    case 'mousedown': {
      const mouse = event.type === 'mousedown' ? event.detail <= 2 : event.pointerType === 'mouse'
      return !(mouse && event.button === 0 && plainKey(event) && !event.shiftKey && clickClear(editor, event))
    }
    default:
      return true
  }
}
// The chapter `value` opened for a new editor: what the editor is made with (its first
// screens and its extensions), whether more is to come, and `start(editor, done)` to call once
// it exists, which takes in the rest a part after each frame (`done` once the chapter is whole
// or the load is cancelled). `sizes` as LOAD_SIZES.
export function openChapter(value, sizes = LOAD_SIZES) {
  const { first, rest } = splitContent(editorContent(value), sizes)
  return {
    content: first,
    extensions: editorExtensions(),
    complete: rest.length === 0,
    start: (editor, done = () => {}) => loadRest(editor, rest, done, sizes),
  }
}

// The editor's chapter replaced by `value` (handed in from outside), with no update sent.
export function replaceChapter(editor, value) {
  cancelLoading(editor)
  editor
    .chain()
    .setMeta(NOT_TYPED, true)
    .setContent(editorContent(value), { emitUpdate: false, parseOptions: editor.options.parseOptions })
    .run()
}

// The editor and what is still loading into it, gone.
export function closeChapter(editor) {
  if (!editor) return
  cancelLoading(editor)
  editor.destroy()
}

// The gate: the whole chapter in the editor, before anything of the writer's reaches it.
export function meetWholeChapter(editor) {
  if (editor && !editor.isDestroyed) finishLoading(editor)
}

// The gate on `element` (the area around the text): each of the writer's events is seen
// there, on its way in, before the editor's own handlers, and meets the whole chapter where it
// needs it. Answers the function that takes it away.
export function gateChapter(element, editorOf) {
  const finish = (event) => {
    const editor = editorOf()
    if (editor && !editor.isDestroyed && isLoading(editor) && needsWholeChapter(editor, event)) finishLoading(editor)
  }
  WRITER_EVENTS.forEach((name) => element.addEventListener(name, finish, true))
  return () => WRITER_EVENTS.forEach((name) => element.removeEventListener(name, finish, true))
}

// Whether the editor's document is empty, by the library's own rule (no text, no leaf such as
// a line break or a rule, at any depth), stopping at the first thing in it: the placeholder
// asks after every change, and the library's walk goes on over every block of a long chapter.
export function documentIsEmpty(editor) {
  const empty = (node) => {
    if (node.isText) return !node.text
    if (node.isAtom || node.isLeaf) return false
    for (let i = 0; i < node.childCount; i += 1) if (!empty(node.child(i))) return false
    return true
  }
  return empty(editor.state.doc)
}

// For tests, which compare the chapter's blocks with the plain editor's: the editor's document
// with the blocks not loaded yet in their place.
export function chapterBlocks(editor) {
  return wholeDocument(editor).content
}

// The chapter's HTML, as it is saved (`sizes` as SLICE_SIZES: the runs a long paragraph is
// kept in).
export function chapterHTML(editor, sizes) {
  return fragmentHTML(chapterBlocks(editor), editor.schema, sizes)
}

// The same, made a slice per task (htmlInSlices.js) of `sizes` (as SLICE_SIZES).
export function chapterHTMLInSlices(editor, sizes) {
  return htmlInSlices(chapterBlocks(editor), editor.schema, sizes)
}

// The manuscript word count of the chapter's HTML.
export function chapterWords(editor, sizes) {
  return fragmentWords(chapterBlocks(editor), editor.schema, sizes)
}
