// A paragraph of many lines (line breaks: every chapter typed with Enter, or stored as plain
// text, is one) costs the browser a layout of the whole paragraph on every key, and the real
// window far more than a frame. Here a line break that ends a line with text in it is drawn as
// an empty block box instead of the browser's `<br>`: the browser then lays each line out in a
// block box of its own, and a key lays out one line. A break that ends an empty line stays the
// browser's `<br>`, whose own line box is the empty line (a text-free run makes no box). Only
// the drawing changes: the document keeps its line breaks, copy and the saved HTML still give
// `<br>`, and a `<br>` kept where the line has since got text is laid out right, only slower.
//
// The breaks that end an empty line are the ones marked (most lines of a chapter have text):
// the marks are mapped through every change, a key included, at a cost that grows with their
// number in the paragraph.
//
// Across those block boxes the browser's own ArrowUp/ArrowDown stops; the editor moves the
// caret a line up or down itself (caretMotions.js).
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { Decoration, DecorationSet } from '@tiptap/pm/view'

const LINE_END_CLASS = 'ink-line-end'
const BREAK = 'hardBreak'
const emptyLineEnd = (pos) => Decoration.node(pos, pos + 1, {}, { emptyLine: true })

// Whether the break at `index` of `parent` ends a line with nothing in it.
const endsEmptyLine = (parent, index) => index === 0 || parent.child(index - 1).type.name === BREAK

// The marks of the breaks in [from, to) of `doc` that end a line with nothing in it.
function emptyLineEndsBetween(doc, from, to) {
  const found = []
  doc.nodesBetween(from, to, (node, pos, parent, index) => {
    if (node.isTextblock) return true
    if (node.type.name === BREAK) {
      if (endsEmptyLine(parent, index)) found.push(emptyLineEnd(pos))
      return false
    }
    return !node.isInline
  })
  return found
}

// The ranges of the new document a transaction changed, each widened by one position on either
// side: a break's mark depends on the node just before it.
function changedRanges(tr) {
  const ranges = []
  tr.mapping.maps.forEach((map, i) => {
    const after = tr.mapping.slice(i + 1)
    map.forEach((_a, _b, from, to) => ranges.push([after.map(from, -1), after.map(to, 1)]))
  })
  const size = tr.doc.content.size
  return ranges.map(([from, to]) => [Math.max(0, from - 1), Math.min(size, to + 2)])
}

function remark(tr, set) {
  let marks = set.map(tr.mapping, tr.doc)
  for (const [from, to] of changedRanges(tr)) {
    const stale = marks.find(from, to).filter((d) => d.from >= from && d.from < to)
    marks = marks.remove(stale).add(tr.doc, emptyLineEndsBetween(tr.doc, from, to))
  }
  return marks
}

// The break's drawing, chosen by its mark; a change of the mark draws it again, but not while
// a composition is under way: the browser keeps the text being composed in the page and commits
// it there, and a `<br>` drawn again as a box beside it made WebKit commit into an empty line
// with a line break of its own, read back as one more empty line. A break left so is drawn
// again once the composition has ended (redrawAfterComposition).
const key = new PluginKey('lineBoxes')
const stale = new WeakMap()
function breakView(_node, view, getPos, decorations) {
  const filled = !decorations.some((d) => d.spec.emptyLine)
  const dom = document.createElement(filled ? 'span' : 'br')
  if (filled) dom.className = LINE_END_CLASS
  return {
    dom,
    update: (node, decos) => {
      if (node.type.name !== BREAK) return false
      if (!decos.some((d) => d.spec.emptyLine) === filled) return true
      if (!view.composing) return false
      if (!stale.has(view)) stale.set(view, new Set())
      stale.get(view).add(getPos)
      return true
    },
    destroy: () => stale.get(view)?.delete(getPos),
  }
}

// A moment after a composition ends (the view reads the committed text first), the breaks left
// drawn as they were get a decoration of their own, which has the view ask them again.
const AFTER_COMPOSITION_MS = 50
function redrawAfterComposition(view) {
  setTimeout(() => {
    const breaks = stale.get(view)
    if (!breaks?.size || view.composing || view.isDestroyed) return
    const { doc } = view.state
    const positions = [...breaks].map((getPos) => getPos()).filter((pos) => typeof pos === 'number' && doc.nodeAt(pos)?.type.name === BREAK)
    breaks.clear()
    if (positions.length) view.dispatch(view.state.tr.setMeta(key, { redraw: positions }))
  }, AFTER_COMPOSITION_MS)
  return false
}

function apply(tr, set) {
  const marks = tr.docChanged ? remark(tr, set) : set
  const redraw = tr.getMeta(key)?.redraw
  return redraw ? marks.add(tr.doc, redraw.map((pos) => Decoration.node(pos, pos + 1, {}, { redraw: true }))) : marks
}

export const LineBoxes = Extension.create({
  name: 'lineBoxes',
  addProseMirrorPlugins: () => [
    new Plugin({
      key,
      state: {
        init: (_config, { doc }) => DecorationSet.create(doc, emptyLineEndsBetween(doc, 0, doc.content.size)),
        apply,
      },
      props: {
        decorations: (state) => key.getState(state),
        nodeViews: { [BREAK]: breakView },
        handleDOMEvents: { compositionend: redrawAfterComposition },
      },
    }),
  ],
})
