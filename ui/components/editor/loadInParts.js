// A long chapter goes into the editor a part at a time. The editor starts with the chapter's
// first blocks and its last one, painted and editable at once; the blocks between follow in
// parts, one after each frame, so that opening does not wait for the page to build thousands
// of blocks. A chapter that is one paragraph of lines (every chapter typed with Enter) comes
// the same way a run of its lines at a time, each put in at the paragraph's end. Each part is
// sized by what the last one cost (putting it in, and the frame that laid it out and painted
// it), so that the rest comes in as fast as the engine allows without a frame longer than the
// budget. The chapter's HTML always holds the whole chapter. What the writer does well inside
// what has come (clearOfRest) is the same step on the whole chapter and goes on as the rest
// comes; a key or click near the rest first takes in the few parts that put it well inside
// (bringClearOfRest); anything else (a paste or drop, a toolbar button) first puts in what has
// not come yet.
import { Extension } from '@tiptap/core'
import { Fragment } from '@tiptap/pm/model'
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state'
import { Transform } from '@tiptap/pm/transform'
import { nextPartSize } from '../../utils/partSize'

// Sizes of the chapter's parts, in lines (a paragraph counts one more than its line breaks):
// the editor starts with `first` lines and takes in about `part` more after the first frame;
// each later part is as many lines as fit `budget` milliseconds at the cost the last part
// measured, between `fewest` and `most`. Why each is what it is:
// - `first`: a few screens, enough to show the page and move about in it at once; the task that
//   makes the editor and the frame that first lays it out grow with every line they hold, and
//   are the longest of a long chapter's open, so they hold no more;
// - `part`: no bigger than the later parts, so the first part, and the writer's first key that
//   lands after it, are no longer a wait than any later part;
// - `budget` and `fewest`: a part is laid out in one frame, and the writer's key waits for it,
//   so a part is held to what fits a short wait, down to a floor below which the parts'
//   own overhead would make the rest come in much later;
// - `most`: lines that cost almost nothing still come in bounded parts;
// - `tail`: a chapter whose first lines leave only a few comes whole (a part for so few is not
//   worth its frame), but no more than a few: a chapter taken whole is one task as long as it is;
// - `margin`: more than any one key moves the caret (a page is some 40 lines), so that a key
//   taken before the rest never reaches it.
// What these cost in the window is the benchmark's to print (`make bench`, bench/lines_page.js).
// Tests pass small sizes (without `tail`, a chapter comes whole when no more than `part` lines
// would follow) so that a chapter of a few blocks already loads in parts.
export const LOAD_SIZES = Object.freeze({ first: 64, part: 128, tail: 16, budget: 40, fewest: 64, most: 8192, margin: 128 })

// For tests, which check the rule case by case: the lines of the part after one of `lines`
// lines that cost `cost` ms, for `sizes`.
export const nextPartLines = (lines, cost, sizes) => nextPartSize(lines, cost, { budget: LOAD_SIZES.budget, ...sizes })

const BREAK = 'hardBreak'

// About how many lines a node of the editor's JSON shows: a paragraph one more than its line
// breaks, a line break one, text none.
function linesOf(node) {
  if (node.type === 'text') return 0
  if (node.type === BREAK) return 1
  return 1 + Math.floor((node.content?.length ?? 0) / 2)
}

// How many of `nodes` it takes to show `lines` lines (all of them when they show fewer).
function nodesShowing(nodes, lines) {
  let count = 0
  for (let shown = 0; count < nodes.length && shown < lines; count += 1) shown += linesOf(nodes[count])
  return count
}

// Whether the nodes from `from` to `to` show no more than the sizes' `tail` lines (`part` when
// they name none): few enough to come with the first ones.
function fewFollow(nodes, from, to, sizes) {
  const tail = sizes.tail ?? sizes.part
  let later = 0
  for (let i = from; i < to && later <= tail; i += 1) later += linesOf(nodes[i])
  return later <= tail
}

// A chapter of one paragraph: the paragraph with its lines up to and with the break ending
// line `sizes.first`, and the inline nodes after that break; whole when few lines would follow.
function splitParagraph(content, sizes) {
  const [paragraph] = content.content
  const inline = paragraph.content ?? []
  const cut = nodesShowing(inline, sizes.first)
  if (fewFollow(inline, cut, inline.length, sizes)) return { first: content, rest: [] }
  return { first: { ...content, content: [{ ...paragraph, content: inline.slice(0, cut) }] }, rest: inline.slice(cut) }
}

// The start of the chapter as the editor's JSON (its first blocks and its last one), and the
// top-level blocks that come later, in order, before the last; for a chapter of one
// paragraph, its first lines and the inline nodes that come later. HTML, and a document of few
// lines, come whole. `sizes` as LOAD_SIZES.
export function splitContent(content, sizes = LOAD_SIZES) {
  const blocks = typeof content === 'string' ? null : content.content
  if (!blocks) return { first: content, rest: [] }
  if (blocks.length === 1 && blocks[0].type === 'paragraph') return splitParagraph(content, sizes)
  const count = nodesShowing(blocks, sizes.first)
  if (fewFollow(blocks, count, blocks.length - 1, sizes)) return { first: content, rest: [] }
  return {
    first: { ...content, content: [...blocks.slice(0, count), blocks[blocks.length - 1]] },
    rest: blocks.slice(count, -1),
  }
}

// Where the blocks still to come go: before the last block the editor started with, a
// position kept through every change (so that a closing paragraph the editor adds after the
// last block stays after them too). An editor started with one block (a chapter of one
// paragraph, or one that comes whole) takes what is to come at the end of that block's text.
const place = new PluginKey('loadInParts')
const loads = new WeakMap()

export const LoadInParts = Extension.create({
  name: 'loadInParts',
  addProseMirrorPlugins: () => [
    new Plugin({
      key: place,
      state: {
        init: (_config, { doc }) =>
          doc.childCount === 1 ? doc.content.size - 1 : doc.content.size - (doc.lastChild?.nodeSize ?? 0),
        apply: (tr, at) => (tr.docChanged ? tr.mapping.map(at, 1) : at),
      },
    }),
  ],
})

const placeOf = (editor) => place.getState(editor.state)

// The blocks still to come from `from` to `to`, as nodes: each made once and kept, so that the
// whole chapter's HTML, made again while the rest comes in, finds the blocks it made before
// (htmlInSlices.js keeps a block's HTML with its node), and the blocks put in are those nodes.
function restNodes(editor, load, from, to) {
  for (let i = from; i < to; i += 1) load.nodes[i] ??= editor.schema.nodeFromJSON(load.rest[i])
  return Fragment.fromArray(load.nodes.slice(from, to))
}

// The document with the blocks still to come in their place: the whole chapter.
export function wholeDocument(editor) {
  const load = loads.get(editor)
  if (!load || load.at >= load.rest.length) return editor.state.doc
  return editor.state.tr.insert(placeOf(editor), restNodes(editor, load, load.at, load.rest.length)).doc
}

// Whether some of the chapter is still to come.
export function isLoading(editor) {
  return loads.has(editor)
}

// How a step of the writer's on the text from `from` to `to`, typing `typed` (null: text not
// known yet, as a composition's), stands to the rest still to come in `load`: 'clear' when it
// is the same step on the chapter as it is now as on the whole chapter, that is when at least
// the load's `margin` lines start between `to` and the rest, and the step cannot make a code
// block of the block that the rest goes into; 'near' when only lines are missing (more of the
// rest put in makes it clear); 'on' when only the whole chapter will do: the step reaches where
// the rest goes, or makes that block code. That happens on the block's first line only: a fence
// ("```" or "~~~") typed at its start makes the block code, which holds neither the line breaks
// nor the marks of what comes later. The other rules typed there (a heading, a quote, a list, a
// rule) keep the block's text as it is, so the rest goes into them as into the paragraph.
function standing(editor, load, from, to, typed) {
  const at = placeOf(editor)
  if (to >= at) return { kind: 'on' }
  const { doc } = editor.state
  const $from = doc.resolve(from)
  const block = $from.parent
  if (block.isTextblock && $from.start() <= at && at <= $from.end()) {
    let firstLine = true
    for (let i = 0; i < $from.index() && firstLine; i += 1) firstLine = block.child(i).type.name !== BREAK
    if (firstLine && (typed === null || /^[`~]/.test(block.textBetween(0, $from.parentOffset) + typed))) return { kind: 'on' }
  }
  // Lines starting after `to`: a block or a line break there.
  let lines = 0
  const margin = load.sizes.margin ?? LOAD_SIZES.margin
  doc.nodesBetween(to, at, (node, pos) => {
    if (lines >= margin) return false
    if ((node.isTextblock || node.type.name === BREAK) && pos >= to) lines += 1
    return !node.isInline
  })
  return lines >= margin ? { kind: 'clear' } : { kind: 'near', missing: margin - lines }
}

// For tests, which click where a writer could: whether `pos` is in the text that has come,
// before the place the rest goes.
export function hasCome(editor, pos) {
  return !loads.has(editor) || pos < placeOf(editor)
}

// For tests, which check the rule case by case: whether the step (as for `standing`) is clear
// of the rest, always once the chapter is whole (the gate brings it clear: bringClearOfRest).
export function clearOfRest(editor, from, to = from, typed = '') {
  const load = loads.get(editor)
  return !load || standing(editor, load, from, to, typed).kind === 'clear'
}

// Makes the step (as for `standing`) clear of the rest where some more of it does that: puts in
// the blocks that bring the margin's lines between it and what is still to come, a few hundred
// lines at most rather than the whole chapter. Answers whether it is clear now; if not, only
// the whole chapter will do.
export function bringClearOfRest(editor, from, to = from, typed = '') {
  const load = loads.get(editor)
  if (!load) return true
  for (;;) {
    const { kind, missing } = standing(editor, load, from, to, typed)
    if (kind !== 'near') return kind === 'clear'
    putInLines(editor, load, missing)
    if (load.at >= load.rest.length) return true
  }
}

// A change ends what Backspace needs to give back the text an input rule just turned into a
// mark or a block (the library keeps the rule's steps until the next change; each extension's
// rules are a plugin of their own). The blocks put in are no change of the writer's: the rule's
// steps are carried over them, as if the blocks had been there when it was typed (its steps
// undone, the blocks put in there, its steps mapped over them and done again; the same
// document, or the undo ends as before).
function rebasedRule(undoable, insert, after) {
  const { steps, docs } = undoable.transform
  const n = steps.length
  const scratch = new Transform(undoable.transform.doc)
  for (let j = n - 1; j >= 0; j -= 1) scratch.step(steps[j].invert(docs[j]))
  const insertBefore = insert.map(scratch.mapping)
  if (!insertBefore || scratch.maybeStep(insertBefore).failed) return null
  const rebased = new Transform(scratch.doc)
  for (let j = 0; j < n; j += 1) {
    const mapped = steps[j].map(scratch.mapping.slice(n - j))
    if (!mapped || scratch.maybeStep(mapped).failed || rebased.maybeStep(mapped).failed) return null
    scratch.mapping.setMirror(n - 1 - j, scratch.steps.length - 1)
  }
  if (!rebased.doc.eq(after)) return null
  const moved = insertBefore.getMap()
  return { ...undoable, transform: rebased, from: moved.map(undoable.from, 1), to: moved.map(undoable.to, -1) }
}
function keepRuleUndo(state, tr) {
  if (tr.steps.length !== 1) return
  for (const plugin of state.plugins) {
    const undoable = plugin.spec.isInputRules ? plugin.getState(state) : null
    const rebased = undoable && undoable.transform.doc.eq(state.doc) ? rebasedRule(undoable, tr.steps[0], tr.doc) : null
    if (rebased) tr.setMeta(plugin, rebased)
  }
}

// The meta that has the link extension leave a transaction's text as it is: it makes a link of
// a web address that ends a changed block or is followed by a space, as the writer types one.
// Text that was already the chapter's (put in a part at a time, or handed in whole) is not
// typed: the same chapter opened whole has no such link, and the saved chapter must not gain one.
export const NOT_TYPED = 'preventAutolink'

function putIn(editor, load, count) {
  // What the browser has done and the view not read yet (a caret End or a word move put, a
  // character typed) is read first: redrawn over, the caret would go back to where the view
  // last had it.
  editor.view.domObserver?.forceFlush(true)
  const end = Math.min(load.rest.length, load.at + count)
  const blocks = restNodes(editor, load, load.at, end)
  load.at = end
  const { state, view } = editor
  const at = placeOf(editor)
  const tr = state.tr.insert(at, blocks)
  // A step drops the marks chosen for the next character: they are the writer's, kept.
  if (state.storedMarks) tr.setStoredMarks(state.storedMarks)
  keepRuleUndo(state, tr)
  // A caret or selection end just where the blocks go stays before them, where the same
  // position is in the whole chapter (mapped, it would move to after them).
  const { selection } = state
  if (selection instanceof TextSelection && (selection.anchor === at || selection.head === at)) {
    const keep = (pos) => (pos === at ? pos : tr.mapping.map(pos))
    tr.setSelection(TextSelection.create(tr.doc, keep(selection.anchor), keep(selection.head)))
  }
  view.dispatch(tr.setMeta('addToHistory', false).setMeta('preventUpdate', true).setMeta(NOT_TYPED, true))
}

// Puts in the next blocks, as many as hold `wanted` lines, ending the load once the chapter is
// whole; answers the lines put in.
function putInLines(editor, load, wanted) {
  let count = 0
  let lines = 0
  for (; load.at + count < load.rest.length && lines < wanted; count += 1) lines += linesOf(load.rest[load.at + count])
  putIn(editor, load, count)
  if (load.at >= load.rest.length) end(editor, load)
  return lines
}

function end(editor, load) {
  cancelAnimationFrame(load.frame)
  load.channel.port1.close()
  loads.delete(editor)
  load.done()
}

// Puts every block still to come into the document now.
export function finishLoading(editor) {
  const load = loads.get(editor)
  if (!load) return
  if (load.at < load.rest.length) putIn(editor, load, load.rest.length - load.at)
  end(editor, load)
}

// Stops putting blocks in (the document is about to be replaced or the editor goes away).
export function cancelLoading(editor) {
  const load = loads.get(editor)
  if (load) end(editor, load)
}

// Starts putting `rest` (from splitContent) into `editor`, a part after each frame, sized as
// `sizes` (LOAD_SIZES) says by the time `now()` tells; `done` is called once when the chapter
// is whole or the load is cancelled.
export function loadRest(editor, rest, done = () => {}, sizes = LOAD_SIZES, now = () => performance.now()) {
  if (!rest.length) return done()
  // Each part just after a frame is painted: a message posted from the frame's callback runs
  // once the frame is on screen, so the time from one part to the next holds the layout and
  // paint of what it put in.
  const channel = new MessageChannel()
  const load = { rest, nodes: [], at: 0, frame: 0, channel, done, sizes }
  const next = () => {
    load.frame = requestAnimationFrame(() => channel.port2.postMessage(null))
  }
  let want = sizes.part
  let last = null
  channel.port1.onmessage = () => {
    if (loads.get(editor) !== load || editor.isDestroyed) return
    // Not in the middle of the writer's composition: its text is the input method's until it
    // is committed.
    if (editor.view.composing) return next()
    const started = now()
    if (last) want = nextPartLines(last.lines, started - last.started, sizes)
    last = { lines: putInLines(editor, load, want), started }
    if (load.at < load.rest.length) next()
  }
  loads.set(editor, load)
  next()
}
