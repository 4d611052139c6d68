// The chapter as the editor holds it. The editor's document is the chapter itself, block for
// block as its HTML has it: what the writer types, undoes, copies and saves is worked out on
// the same document the plain editor (the library configured as the editor is, alone) would hold, so the
// two can never give different text.
//
// The one form the editor holds a chapter in that the plain editor has not: a long chapter's
// middle blocks not loaded yet (loadInParts.js). It lives only until the writer first reaches
// the text: every way in (WRITER_EVENTS, the toolbar) first puts the whole chapter in, and the
// blocks are put in as no step of the history. Forms that held a chapter's blocks in other
// nodes (groups of lines, runs of blocks) moved what the writer undid and deleted; they are
// not to come back.
import { getHTMLFromFragment } from '@tiptap/core'
import { finishLoading, wholeDocument } from './loadInParts'

// Sizes of the chapter's parts, in lines (a paragraph counts one more than its line breaks):
// the editor starts with `first` lines and takes in about `part` more after each frame. Tests
// pass small sizes so that a chapter of a few blocks already loads in parts.
export const LOAD_SIZES = Object.freeze({ first: 256, part: 512 })
// The chapter's HTML made after a pause in the typing: blocks, or children of one long
// paragraph, per task.
export const SLICE_SIZES = Object.freeze({ blocks: 64, children: 2048 })

// Every DOM event by which the writer reaches the text. Each first takes in the whole chapter,
// so that a key, a click, a selection, a paste, a drop, a cut or copy, a composition, a touch or
// the context menu meets the chapter as it is stored.
export const WRITER_EVENTS = [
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

// The gate: the whole chapter in the editor, before anything of the writer's reaches it.
export function meetWholeChapter(editor) {
  if (editor && !editor.isDestroyed) finishLoading(editor)
}

// The chapter's blocks: the editor's document with the blocks not loaded yet in their place.
export function chapterBlocks(editor) {
  return wholeDocument(editor).content
}

// The chapter's HTML, as it is saved.
export function chapterHTML(editor) {
  return getHTMLFromFragment(chapterBlocks(editor), editor.schema)
}
