// Caret motions the editor makes itself where the browser's own stop or fall short over how the
// text is drawn (lineBoxes.js). Each lands where the browser's motion over the
// plain drawing of the same text lands:
// - ArrowUp / ArrowDown (and with Shift) inside a paragraph of lines: one line up or down, at
//   the column the caret has kept since its last vertical move;
// - PageUp / PageDown (and with Shift) anywhere in a chapter that has a paragraph of lines: a
//   page's travel goes through it and the blocks around it, line after line;
// - Shift+Ctrl+Home / Shift+Ctrl+End: the selection to the chapter's first or last place for
//   text, as the view reads the browser's own over the plain drawing, not to wherever the
//   browser finds the end of what is drawn here.
import { Extension } from '@tiptap/core'
import { Selection, TextSelection } from '@tiptap/pm/state'

const BREAK = 'hardBreak'
// The engines move the caret apart in places (a page's height, a move from a range); the real
// window is WebKit, the end-to-end tests run Chromium too.
const CHROMIUM = /Chrome\//.test(navigator.userAgent)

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

// Whether any textblock of `doc` holds a line break; kept per document, as a page key asks it.
const withLines = new WeakMap()
function hasLines(doc) {
  if (!withLines.has(doc)) {
    let found = false
    doc.descendants((node) => {
      if (found) return false
      if (node.isTextblock) found = hasBreak(node)
      return !node.isTextblock
    })
    withLines.set(doc, found)
  }
  return withLines.get(doc)
}

// Where a vertical move starts, `$at` of the selection, the column it keeps (the one kept since
// the last vertical move, else that of `$columnAt`), and whether the editor makes the move at
// all: `ours` says so of the block it starts in.
function verticalStart(view, ours, $at, $columnAt = $at) {
  const { selection } = view.state
  if (!(selection instanceof TextSelection)) return null
  const $from = $at(selection)
  if (!$from.parent.isTextblock || !ours($from.parent)) return null
  const goal = goals.get(view)
  const x = goal && goal.head === $from.pos ? goal.x : caretBox(view, $columnAt(selection)).left
  return { selection, from: $from.pos, x }
}

// The column is kept for the next vertical move after a line's move, not after a page's (the
// engines measure it afresh there).
function moveTo(view, { selection, x }, pos, extend, keepColumn = true) {
  const anchor = extend ? selection.anchor : pos
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, anchor, pos)).scrollIntoView())
  if (keepColumn) goals.set(view, { head: pos, x })
  else goals.delete(view)
  return true
}

// Whether the caret at `$pos` starts a line as drawn (a wrapped line's start included).
function startsLine(view, $pos) {
  const before = $pos.nodeBefore
  if (!before || before.type.name === BREAK) return true
  return view.coordsAtPos($pos.pos, -1).top < view.coordsAtPos($pos.pos, 1).top
}

// A line's move starts at the selection's head, with Shift or without, as each engine's does;
// off the paragraph's first or last line the browser's own move takes the caret to the next
// block.
// Without Shift over a range, WebKit keeps the column of the range's start, and going down from
// a range whose head starts a line it only leaves the caret at the head; Chromium keeps the
// head's column.
function moveVertically(view, dir, extend) {
  const range = !extend && !view.state.selection.empty
  const $column = range && !CHROMIUM ? (selection) => selection.$from : (selection) => selection.$head
  const start = verticalStart(view, hasBreak, (selection) => selection.$head, $column)
  if (!start) return false
  if (range && !CHROMIUM && dir > 0 && startsLine(view, start.selection.$head)) return moveTo(view, start, start.from, false)
  const pos = lineFrom(view, start.from, start.x, dir)
  return pos !== null && moveTo(view, start, pos, extend)
}

// A page is the browser's own share of the height shown (the lesser of the editable text's and
// the window's): seven eighths in Chromium, rounded down, four fifths in WebKit, rounded.
function pageOf(view) {
  const height = Math.min(view.dom.clientHeight, document.documentElement.clientHeight)
  return Math.max(CHROMIUM ? Math.floor(height * 0.875) : Math.round(height * 0.8), 1)
}

// The caret's height in the text at `pos`, the middle of its box, as the browser measures a
// page's travel; the text's own top is 0, so scrolling does not move it.
const heightIn = (view, pos) => middle(caretBox(view, view.state.doc.resolve(pos))) - view.dom.getBoundingClientRect().top

// The line a line up (dir -1) or down (1) from `pos` at column `x`, as the browser's own line
// move finds it: within the textblock, else the last or first line of the textblock before or
// after it, else the chapter's start or end.
function nextLine(view, pos, x, dir) {
  const within = lineFrom(view, pos, x, dir)
  if (within !== null) return within
  const { doc } = view.state
  const $pos = doc.resolve(pos)
  const beside = Selection.findFrom(doc.resolve(dir < 0 ? $pos.before() : $pos.after()), dir, true)
  if (!beside) return (dir < 0 ? Selection.atStart(doc) : Selection.atEnd(doc)).head
  const $beside = beside.$head
  const dom = view.nodeDOM($beside.before())
  let box = caretBox(view, $beside)
  if (dom instanceof HTMLElement && bringIntoView(dom, middle(box), lineHeightOf(dom, box))) box = caretBox(view, $beside)
  const found = view.posAtCoords({ left: x, top: middle(box) })
  return found && found.pos >= $beside.start() && found.pos <= $beside.end() ? found.pos : beside.head
}

// PageUp / PageDown as the browser pages: line after line at the kept column, as far as the last
// line no more than a page from the start, through whatever blocks lie between; past the
// chapter's first or last line to its start or end. The page starts at the selection's head
// with Shift, else at its end going down and its start going up.
function movePage(view, dir, extend) {
  const start = verticalStart(view, () => hasLines(view.state.doc), (selection) =>
    extend ? selection.$head : dir < 0 ? selection.$from : selection.$to,
  )
  if (!start) return false
  const page = pageOf(view)
  const { from } = start
  const startY = dir * heightIn(view, from)
  let lastY = startY
  let result = null
  for (let at = from; ; ) {
    const next = nextLine(view, at, start.x, dir)
    // Each line is further on in the chapter than the last, so the walk ends.
    if (next === null || (dir > 0 ? next <= at : next >= at)) break
    const y = dir * heightIn(view, next)
    if (y - startY > page) break
    if (y >= lastY) {
      lastY = y
      result = next
    }
    at = next
  }
  return result !== null && moveTo(view, start, result, extend, false)
}

// A page with no layout (a test's document) cannot find a line: the key goes on its way.
function vertically(view, dir, extend, move = moveVertically) {
  try {
    return move(view, dir, extend)
  } catch {
    return false
  }
}

// The selection's head to the chapter's very start or end, its anchor kept, made as the view
// makes a selection the browser put there: both ends at the nearest place for text, so that
// neither lies where no text can be (before a leading rule, on a clicked rule, at the edge of
// a whole-chapter selection), where the key after it would take the rule with it; collapsed
// before a rule, the gap caret there.
function extendToEnd(view, toEnd) {
  const { doc, selection, tr } = view.state
  const $head = doc.resolve(toEnd ? doc.content.size : 0)
  const $anchor = doc.resolve(selection.anchor)
  const bias = selection.head < $head.pos ? 1 : -1
  const made = view.someProp('createSelectionBetween', (f) => f(view, $anchor, $head)) ?? TextSelection.between($anchor, $head, bias)
  view.dispatch(tr.setSelection(made).scrollIntoView())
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
      'Shift-Mod-Home': () => extendToEnd(view(), false),
      'Shift-Mod-End': () => extendToEnd(view(), true),
    }
  },
})
