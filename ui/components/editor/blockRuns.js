// A chapter stored as thousands of paragraphs hands the browser thousands of top-level blocks,
// each one it places, styles and checks for view on every key. Such a chapter's blocks are
// therefore held in runs of about RUN_BLOCKS, each run one container the page skips as a
// whole while out of view. A run is the editor's own: the chapter's HTML, the clipboard and
// every command see the blocks it holds as if they stood in the chapter itself. The blocks
// around the selection are kept out of runs, so that a command reaching past its block (a
// deletion joining two blocks, a list joining the list before it) meets what it would meet
// without runs.
import { Extension, Node } from '@tiptap/core'
import Document from '@tiptap/extension-document'
import { Fragment, Slice } from '@tiptap/pm/model'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { ReplaceAroundStep } from '@tiptap/pm/transform'

export const RUN_BLOCKS = 64
// A chapter of more top-level blocks than this holds them in runs.
export const RUN_LIMIT = 4 * RUN_BLOCKS
// Blocks each side of the selection that stay out of runs.
const MARGIN = RUN_BLOCKS / 2
// A run past this size (a paste into one) is made again.
const RUN_MAX = 2 * RUN_BLOCKS
// A paragraph of more children than this is about to be cut into line groups (each of which
// may go into a run): it stays out of runs.
const LONG_CHILDREN = 256

const RUN = 'blockRun'
// Pixels a block of a run is taken to be high before it was laid out (see renderHTML).
const GROUP_ESTIMATE = 1600
const BLOCK_ESTIMATE = 50
const isRun = (node) => node?.type.name === RUN

// Whether a top-level block may go into a run: not a paragraph long enough to be cut into
// line groups (the groups themselves may: a long paragraph of plain text is hundreds of them).
const runnable = (node) => !isRun(node) && !(node.isTextblock && node.childCount > LONG_CHILDREN)

// Calls `f(node, pos)` for every block of the chapter's top level, those held in runs included,
// in order.
export function forEachBlock(doc, f) {
  doc.forEach((node, pos) => {
    if (isRun(node)) node.forEach((child, offset) => f(child, pos + 1 + offset))
    else f(node, pos)
  })
}

// Whether `$pos` lies directly in a block of the chapter's top level, in a run or not.
export const inChapterBlock = ($pos) => $pos.depth === 1 || ($pos.depth === 2 && isRun($pos.node(1)))

// The position just after the chapter block before the one at `pos` (a block of the chapter's
// top level, in a run or not), or null when it is the first.
export function endOfBlockBefore(doc, pos) {
  const $pos = doc.resolve(pos)
  const before = $pos.nodeBefore
  if (before) return isRun(before) ? pos - 1 : pos
  if ($pos.depth === 0) return null
  const runStart = $pos.before(1)
  const previous = doc.resolve(runStart).nodeBefore
  if (!previous) return null
  return isRun(previous) ? runStart - 1 : runStart
}

// The fragment with every run replaced by the blocks it holds.
export function withoutRuns(fragment) {
  let found = false
  fragment.forEach((node) => {
    if (isRun(node)) found = true
  })
  if (!found) return fragment
  const out = []
  fragment.forEach((node) => {
    if (isRun(node)) node.forEach((child) => out.push(child))
    else out.push(node)
  })
  return Fragment.from(out)
}

// The slice with its runs replaced by their blocks, open as deep into those blocks as before.
export function sliceWithoutRuns(slice) {
  const { content } = slice
  if (withoutRuns(content) === content) return slice
  const openStart = slice.openStart > 0 && isRun(content.firstChild) ? slice.openStart - 1 : slice.openStart
  const openEnd = slice.openEnd > 0 && isRun(content.lastChild) ? slice.openEnd - 1 : slice.openEnd
  return new Slice(withoutRuns(content), openStart, openEnd)
}

// How many blocks of `count` go into each run: runs of RUN_BLOCKS to RUN_MAX blocks.
function runSizes(count) {
  const runs = Math.floor(count / RUN_BLOCKS)
  return Array.from({ length: runs }, (_, i) => Math.floor(((i + 1) * count) / runs) - Math.floor((i * count) / runs))
}

// The runs, as [first, end) indexes, to make of `count` top-level blocks (`runnable(i)` for
// those that may go into one): sequences of RUN_BLOCKS or more, leaving out the blocks from
// `keepFrom` to `keepTo` (around the selection) and the last block (after which the editor
// looks for a closing paragraph).
function runPieces(count, runnable, keepFrom, keepTo) {
  const pieces = []
  let start = null
  const close = (end) => {
    if (start === null) return
    for (const [a, b] of [[start, Math.min(end, keepFrom)], [Math.max(start, keepTo + 1), end]]) {
      let at = a
      for (const size of b - a >= RUN_BLOCKS ? runSizes(b - a) : []) {
        pieces.push([at, at + size])
        at += size
      }
    }
    start = null
  }
  for (let i = 0; i < count - 1; i += 1) {
    if (runnable(i)) {
      if (start === null) start = i
    } else close(i)
  }
  close(count - 1)
  return pieces
}

// The starting document's top-level blocks (as the editor's JSON), in runs when there are
// many, as normalizeRuns puts them with the selection at the start.
export function blocksInRuns(blocks) {
  if (blocks.length <= RUN_LIMIT) return blocks
  const long = (block) => (block.content?.length ?? 0) > LONG_CHILDREN
  const pieces = runPieces(blocks.length, (i) => !long(blocks[i]), -MARGIN, MARGIN)
  const out = []
  let at = 0
  for (const [a, b] of pieces) {
    out.push(...blocks.slice(at, a), { type: RUN, content: blocks.slice(a, b) })
    at = b
  }
  out.push(...blocks.slice(at))
  return out
}

// The step that takes the run at `pos` away and leaves its blocks in its place.
function unwrapAt(tr, pos) {
  const node = tr.doc.nodeAt(pos)
  tr.step(new ReplaceAroundStep(pos, pos + node.nodeSize, pos + 1, pos + node.nodeSize - 1, Slice.empty, 0, true))
}

// The positions of the doc's children.
function topPositions(doc) {
  const positions = []
  doc.forEach((_node, pos) => positions.push(pos))
  return positions
}

// Takes out of their runs, in `tr`, the blocks of every run reaching into [from, to]. Answers
// whether there was one.
export function unwrapRunsOver(tr, from, to) {
  const positions = []
  tr.doc.forEach((node, pos) => {
    if (isRun(node) && pos < to && pos + node.nodeSize > from) positions.push(pos)
  })
  for (const pos of positions.reverse()) unwrapAt(tr, pos)
  return positions.length > 0
}

// Takes out of their runs, in `tr`, the blocks the selection is in and the blocks next to
// them, unless the selection lies inside one run away from its first and last block (`always`
// for a block command, which reads how deep the blocks it acts on lie). Answers whether it
// took any.
export function loosenAroundSelection(tr, always = false) {
  const { doc, selection } = tr
  const $from = doc.resolve(selection.from)
  const $to = doc.resolve(selection.to)
  const first = $from.depth ? $from.index(0) : Math.max(0, $from.index(0) - 1)
  const last = $to.depth ? $to.index(0) : $to.index(0)
  const inside =
    !always &&
    first === last &&
    isRun(doc.child(first)) &&
    $from.depth >= 2 &&
    $to.depth >= 2 &&
    $from.index(1) > 0 &&
    $to.index(1) < doc.child(first).childCount - 1
  if (inside) return false
  const positions = topPositions(doc)
  let done = false
  for (let i = Math.min(last + 1, doc.childCount - 1); i >= Math.max(0, first - 1); i -= 1) {
    if (!isRun(doc.child(i))) continue
    unwrapAt(tr, positions[i])
    done = true
  }
  return done
}

// Runs known to hold only blocks that may stay in one (a run unchanged is the same node).
const goodRuns = new WeakSet()
function badRun(node) {
  if (goodRuns.has(node)) return false
  let bad = node.childCount > RUN_MAX
  node.forEach((child) => {
    if (!runnable(child)) bad = true
  })
  if (!bad) goodRuns.add(node)
  return bad
}

// Puts the chapter's top-level blocks in runs, or takes them out, as the chapter's size asks,
// in `tr`: runs grown too large, holding a long paragraph or ending the chapter are taken
// apart, and sequences of
// RUN_BLOCKS or more blocks out of runs, away from the selection, are put in runs.
export function normalizeRuns(tr, limit = RUN_LIMIT) {
  const { doc } = tr
  let blocks = 0
  let runs = 0
  doc.forEach((node) => {
    blocks += isRun(node) ? node.childCount : 1
    if (isRun(node)) runs += 1
  })
  const positions = topPositions(doc)
  if (blocks <= limit) {
    for (let i = doc.childCount - 1; i >= 0 && runs; i -= 1) if (isRun(doc.child(i))) unwrapAt(tr, positions[i])
    return
  }
  // Taken apart first, from the end, so that the positions before stay valid.
  let apart = false
  for (let i = doc.childCount - 1; i >= 0; i -= 1) {
    const node = doc.child(i)
    if (!isRun(node) || (i < doc.childCount - 1 && !badRun(node))) continue
    unwrapAt(tr, positions[i])
    apart = true
  }
  wrapLoose(tr, apart ? topPositions(tr.doc) : positions)
}

// Puts sequences of blocks out of runs into runs, leaving MARGIN blocks each side of the
// selection out of them.
function wrapLoose(tr, positions) {
  const { doc } = tr
  const runType = doc.type.schema.nodes[RUN]
  const keepFrom = doc.resolve(tr.selection.from).index(0) - MARGIN
  const keepTo = doc.resolve(tr.selection.to).index(0) + MARGIN
  const pieces = runPieces(doc.childCount, (i) => runnable(doc.child(i)), keepFrom, keepTo)
  for (const [a, b] of pieces.reverse()) {
    const from = positions[a]
    const to = positions[b]
    tr.step(new ReplaceAroundStep(from, to, from, to, new Slice(Fragment.from(runType.create()), 0, 0), 1, true))
  }
}

const mapped = (tr, pos) => tr.mapping.map(pos)

export const BlockRun = Node.create({
  name: RUN,
  content: 'block+',
  // Its edges are the chapter's to every command that lifts or joins: a block at a run's top
  // can no more be lifted out of it than out of the chapter.
  isolating: true,
  // Never read from HTML: a run is the editor's own.
  parseHTML: () => [],
  // Its height until it is first laid out: about what its blocks show (a group of lines is a
  // screenful or two, another block a few lines).
  renderHTML: ({ node }) => {
    let estimate = 0
    node.forEach((child) => (estimate += child.attrs.lineGroup ? GROUP_ESTIMATE : BLOCK_ESTIMATE))
    return ['div', { 'data-block-run': '', style: `contain-intrinsic-size: auto ${estimate}px` }, 0]
  },
})

// The document: blocks, and runs of them.
export const RunDocument = Document.extend({ content: `(block | ${RUN})+` })

const loosening = new PluginKey('blockRuns')

// Takes the blocks around the selection out of their runs (see loosenAroundSelection) as a
// transaction of its own, no change of the writer's: the commands after it read the document
// from its start (some map positions they read through every step of their transaction).
// Answers the transaction, or null when nothing was taken out.
export function loosenView(view, always = false) {
  const tr = view.state.tr
  if (view.composing || !loosenAroundSelection(tr, always)) return null
  return dispatchLoosened(view, tr)
}

// Sends `tr`, which only took blocks out of runs, as no change of the writer's and no step of
// the history; the runs are not made again right after it.
export function dispatchLoosened(view, tr) {
  view.dispatch(tr.setMeta('addToHistory', false).setMeta('preventUpdate', true).setMeta(loosening, true))
  return tr
}

export const BlockRuns = Extension.create({
  name: 'blockRuns',
  // Before every other key and text handler: they meet the blocks without runs around them.
  priority: 1100,
  addOptions() {
    return { limit: RUN_LIMIT }
  },
  // HTML handed in whole is put in runs once the editor holds it; neither a change of the
  // writer's nor a step to undo.
  onCreate() {
    const { state, view } = this.editor
    const tr = state.tr
    normalizeRuns(tr, this.options.limit)
    if (tr.docChanged) view.dispatch(tr.setMeta('addToHistory', false).setMeta('preventUpdate', true))
  },
  addProseMirrorPlugins() {
    const limit = this.options.limit
    const loosen = (view) => loosenView(view)
    return [
      new Plugin({
        key: loosening,
        appendTransaction: (transactions, _old, state) => {
          // Not while an input method composes (its text must stay where it is in the page),
          // nor right after the blocks around the selection were taken out.
          if (transactions.some((t) => t.getMeta('composition') !== undefined)) return null
          if (!transactions.some((t) => t.docChanged && !t.getMeta(loosening))) return null
          const tr = state.tr
          normalizeRuns(tr, limit)
          if (!tr.docChanged) return null
          if (transactions.every((t) => t.getMeta('addToHistory') === false)) tr.setMeta('addToHistory', false)
          return tr
        },
        props: {
          handleKeyDown: (view, event) => {
            if (!event.isComposing && event.keyCode !== 229) loosen(view)
            return false
          },
          // Text over the selection goes in as it would have (the selection maps through);
          // other text where its positions went.
          handleTextInput: (view, from, to, text) => {
            const { selection } = view.state
            const tr = loosen(view)
            if (!tr) return false
            const [a, b] = [mapped(tr, from), mapped(tr, to)]
            const overSelection = from === selection.from && to === selection.to
            const deflt = () => (overSelection ? view.state.tr.insertText(text) : view.state.tr.insertText(text, a, b))
            if (!view.someProp('handleTextInput', (f) => f(view, a, b, text, deflt))) view.dispatch(deflt())
            return true
          },
          handlePaste: (view) => {
            loosen(view)
            return false
          },
          handleDrop: (view) => {
            loosen(view)
            return false
          },
          transformCopied: (slice) => sliceWithoutRuns(slice),
        },
      }),
    ]
  },
})
