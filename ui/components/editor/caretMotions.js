// Caret motions the editor makes itself where the browser's own stop or fall short over how the
// text is drawn (lineBoxes.js). Each lands where the browser's motion over the
// plain drawing of the same text lands:
// - ArrowUp / ArrowDown (and with Shift) inside a paragraph of lines: one line up or down, at
//   the column the caret has kept since its last vertical move;
// - PageUp / PageDown (and with Shift) inside a paragraph of lines;
// - Shift+Ctrl+Home / Shift+Ctrl+End: the selection to the chapter's first or last place for
//   text, as Ctrl+Home and Ctrl+End put the caret there (extensions.js), not to wherever the
//   browser finds the end of what is drawn.
import { Extension } from '@tiptap/core'
import { Selection, TextSelection } from '@tiptap/pm/state'

const BREAK = 'hardBreak'

function hasBreak(block) {
  for (let i = 0; i < block.childCount; i += 1) if (block.child(i).type.name === BREAK) return true
  return false
}

// The caret's box at `$pos`: the character after it at a line's start, the one before it
// elsewhere (the box of the line's end is that of the line it ends).
function caretBox(view, $pos) {
  const before = $pos.nodeBefore
  const atLineStart = !before || before.type.name === BREAK
  return view.coordsAtPos($pos.pos, atLineStart ? 1 : -1)
}

function lineHeightOf(dom, box) {
  const height = parseFloat(getComputedStyle(dom).lineHeight)
  return Number.isFinite(height) && height > 0 ? height : (box.bottom - box.top) * 1.2
}

function scrollerOf(node) {
  for (let el = node.parentElement; el; el = el.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(el).overflowY) && el.scrollHeight > el.clientHeight) return el
  }
  return document.scrollingElement
}

// Brings `y` (a point of the page's viewport) into the visible part of the text's scroller;
// whether the text moved.
function bringIntoView(dom, y, margin) {
  const scroller = scrollerOf(dom)
  const isPage = scroller === document.scrollingElement
  const top = isPage ? 0 : Math.max(0, scroller.getBoundingClientRect().top)
  const bottom = isPage ? window.innerHeight : Math.min(window.innerHeight, scroller.getBoundingClientRect().bottom)
  let by = 0
  if (y < top + margin) by = y - top - margin
  else if (y > bottom - margin) by = y - bottom + margin
  if (!by) return false
  const before = scroller.scrollTop
  scroller.scrollTop = before + by
  return scroller.scrollTop !== before
}

// The column kept by the last vertical move, while the caret stays where that move put it.
const goals = new WeakMap()

const middle = (box) => (box.top + box.bottom) / 2

// The place a line up (dir -1) or down (1) from `pos` at column `x`, in the same paragraph of
// lines; null off its first or last line. Scrolls the line into view first (the page can only
// be asked about what it shows).
function lineFrom(view, pos, x, dir) {
  const $pos = view.state.doc.resolve(pos)
  const dom = view.nodeDOM($pos.before())
  if (!(dom instanceof HTMLElement)) return null
  let box = caretBox(view, $pos)
  const step = lineHeightOf(dom, box)
  let y = middle(box) + dir * step
  const frame = dom.getBoundingClientRect()
  if (y < frame.top || y > frame.bottom) return null
  if (bringIntoView(dom, y, step)) {
    box = caretBox(view, $pos)
    y = middle(box) + dir * step
  }
  const found = view.posAtCoords({ left: x, top: y })
  if (!found || found.pos < $pos.start() || found.pos > $pos.end() || found.pos === pos) return null
  return found.pos
}

// Where the caret's column is kept, and whether it is in a paragraph of lines at all.
function verticalStart(view) {
  const { selection } = view.state
  if (!(selection instanceof TextSelection)) return null
  const block = selection.$head.parent
  if (!block.isTextblock || !hasBreak(block)) return null
  const goal = goals.get(view)
  const x = goal && goal.head === selection.head ? goal.x : caretBox(view, selection.$head).left
  return { selection, x }
}

function moveTo(view, { selection, x }, pos, extend) {
  const anchor = extend ? selection.anchor : pos
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, anchor, pos)).scrollIntoView())
  goals.set(view, { head: pos, x })
  return true
}

// Off the paragraph's first or last line the browser's own move takes the caret to the next
// block.
function moveVertically(view, dir, extend) {
  const start = verticalStart(view)
  if (!start) return false
  const pos = lineFrom(view, start.selection.head, start.x, dir)
  return pos !== null && moveTo(view, start, pos, extend)
}

// A page is the browser's: seven eighths of the shown height of the text, or all of it but
// 40 pixels if that is more.
function pageOf(view) {
  const scroller = scrollerOf(view.dom)
  const shown = scroller === document.scrollingElement ? window.innerHeight : scroller.clientHeight
  const height = Math.min(view.dom.clientHeight, shown)
  return Math.max(Math.floor(height * 0.875), height - 40, 1)
}

// PageUp / PageDown as the browser pages: line after line at the kept column while within a
// page of the start; past the chapter's first or last line to its start or end. A page that
// leaves the paragraph stops at its first or last line.
function movePage(view, dir, extend) {
  const start = verticalStart(view)
  if (!start) return false
  const page = pageOf(view)
  const { doc } = view.state
  const $head = start.selection.$head
  const step = lineHeightOf(view.nodeDOM($head.before()), caretBox(view, $head))
  let pos = start.selection.head
  for (let travelled = step; travelled <= page; travelled += step) {
    const next = lineFrom(view, pos, start.x, dir)
    if (next !== null) {
      pos = next
      continue
    }
    // The first or last line of the chapter: on to its start or end, on the same line.
    const $pos = doc.resolve(pos)
    const edge = dir < 0 ? $pos.start() : $pos.end()
    if (edge === (dir < 0 ? Selection.atStart(doc).head : Selection.atEnd(doc).head)) pos = edge
    break
  }
  return pos !== start.selection.head && moveTo(view, start, pos, extend)
}

// A page with no layout (a test's document) cannot find a line: the key goes on its way.
function vertically(view, dir, extend, move = moveVertically) {
  try {
    return move(view, dir, extend)
  } catch {
    return false
  }
}

function extendToEnd(view, end) {
  const { state } = view
  const head = end(state.doc).head
  view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, state.selection.anchor, head)).scrollIntoView())
  return true
}

export const CaretMotions = Extension.create({
  name: 'caretMotions',
  addKeyboardShortcuts() {
    const view = () => this.editor.view
    return {
      ArrowUp: () => vertically(view(), -1, false),
      ArrowDown: () => vertically(view(), 1, false),
      'Shift-ArrowUp': () => vertically(view(), -1, true),
      'Shift-ArrowDown': () => vertically(view(), 1, true),
      PageUp: () => vertically(view(), -1, false, movePage),
      PageDown: () => vertically(view(), 1, false, movePage),
      'Shift-PageUp': () => vertically(view(), -1, true, movePage),
      'Shift-PageDown': () => vertically(view(), 1, true, movePage),
      'Shift-Mod-Home': () => extendToEnd(view(), Selection.atStart),
      'Shift-Mod-End': () => extendToEnd(view(), Selection.atEnd),
    }
  },
})
