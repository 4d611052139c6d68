// A chapter stored as plain text, or written with Enter as a line break, is one paragraph of
// lines. The browser lays a paragraph out as a whole and the editor updates it as a whole, so
// in a long chapter every key costs a pass over all of it. A long paragraph is therefore held
// as a run of paragraphs of GROUP_LINES lines each, the later ones marked as continuing it:
// the page shows the run as one paragraph (and skips laying out groups out of view), and the
// chapter's HTML joins the run back into one paragraph with a line break where two groups meet.
import {
  Extension,
  getExtensionField,
  getHTMLFromFragment,
  getSchemaTypeByName,
  getTextBetween,
  getTextContentFromNodes,
  getTextSerializersFromSchema,
} from '@tiptap/core'
import { Fragment, Slice } from '@tiptap/pm/model'
import { Plugin, PluginKey, Selection, TextSelection } from '@tiptap/pm/state'
import { dispatchLoosened, endOfBlockBefore, forEachBlock, inChapterBlock, loosenView, unwrapRunsOver, withoutRuns } from './blockRuns'
import { wholeDocument } from './loadInParts'

// The group a key lands in is laid out again whole: in the window's web view a key in a long
// paragraph costs about a quarter less with groups of 32 lines than with groups of 64.
export const GROUP_LINES = 32
// A paragraph with more children than this (text runs and line breaks) is cut into groups: a
// whole group stays below it, and so does a chapter of a few dozen short lines. Each group is
// laid out on its own: in the window a key in a chapter of 3,000 characters in 50 lines costs
// about 11 ms in two groups against 20-22 ms as one paragraph.
export const GROUP_LIMIT = 2 * GROUP_LINES

const START = 'start'
const CONTINUED = 'continued'

// The editor's key commands that change blocks or lay marks (bound by the starter kit).
const BLOCK_KEYS = ['Mod-Alt-0', 'Mod-Alt-1', 'Mod-Alt-2', 'Mod-Alt-3', 'Mod-Alt-4', 'Mod-Alt-c', 'Mod-Shift-7', 'Mod-Shift-8', 'Mod-Shift-b']
const MARK_KEYS = ['Mod-b', 'Mod-B', 'Mod-i', 'Mod-I', 'Mod-u', 'Mod-U', 'Mod-e', 'Mod-Shift-s']

const isContinued = (node) => node.type.name === 'paragraph' && node.attrs.lineGroup === CONTINUED

// The children of the paragraph plain text's lines give, as the editor's JSON.
function lineContent(lines) {
  const content = []
  lines.forEach((line, i) => {
    if (i > 0) content.push({ type: 'hardBreak' })
    if (line) content.push({ type: 'text', text: line })
  })
  return content
}

// The JSON paragraphs of plain text's lines: one paragraph, or a run of groups when long.
export function lineParagraphs(lines) {
  if (2 * lines.length <= GROUP_LIMIT) return [{ type: 'paragraph', content: lineContent(lines) }]
  const groups = []
  for (let i = 0; i < lines.length; i += GROUP_LINES) {
    groups.push({
      type: 'paragraph',
      attrs: { lineGroup: i === 0 ? START : CONTINUED },
      content: lineContent(lines.slice(i, i + GROUP_LINES)),
    })
  }
  return groups
}

// Positions of the line breaks where `node` (a paragraph at `pos`) is cut: every GROUP_LINES-th
// break without marks (a break inside a mark could not be joined back as the same HTML).
function cutPoints(node, pos) {
  const cuts = []
  let seen = 0
  node.forEach((child, offset) => {
    if (child.type.name !== 'hardBreak' || child.marks.length) return
    seen += 1
    if (seen >= GROUP_LINES) {
      cuts.push(pos + 1 + offset)
      seen = 0
    }
  })
  return cuts
}

// Cuts every paragraph of the chapter's top level (in a run or not) grown past GROUP_LIMIT into
// groups, one small step per cut so that the selection and the history map through, in `tr` (a
// new one when not given). Returns the transaction, or null when nothing was cut.
export function groupLongParagraphs(state, tr = state.tr) {
  const paragraph = state.schema.nodes.paragraph
  const long = []
  forEachBlock(tr.doc, (node, pos) => {
    if (node.type === paragraph && node.childCount > GROUP_LIMIT) long.push([node, pos])
  })
  if (!long.length) return null
  const boundary = new Slice(Fragment.from([paragraph.create(), paragraph.create({ lineGroup: CONTINUED })]), 1, 1)
  for (const [node, pos] of long.reverse()) {
    const cuts = cutPoints(node, pos)
    if (!cuts.length) continue
    for (const cut of cuts.reverse()) tr.replace(cut, cut + 1, boundary)
    if (!node.attrs.lineGroup) tr.setNodeAttribute(pos, 'lineGroup', START)
  }
  return tr.docChanged ? tr : null
}

// The fragment with every continuing group joined to the paragraph before it. The children of
// a paragraph being joined are gathered first and the paragraph made once (hundreds of groups).
function joinGroups(fragment, schema) {
  let changed = false
  const out = []
  let joining = null
  const joined = () => {
    if (!joining) return
    const { first, children } = joining
    out[out.length - 1] = first.type.create({ ...first.attrs, lineGroup: null }, Fragment.fromArray(children), first.marks)
    joining = null
  }
  fragment.forEach((node) => {
    const last = out[out.length - 1]
    if (isContinued(node) && last?.type.name === 'paragraph') {
      if (!joining) {
        joining = { first: last, children: [] }
        last.content.forEach((child) => joining.children.push(child))
      }
      joining.children.push(schema.nodes.hardBreak.create())
      node.content.forEach((child) => joining.children.push(child))
      changed = true
      return
    }
    joined()
    let kept = node
    if (node.attrs.lineGroup) kept = node.type.create({ ...node.attrs, lineGroup: null }, node.content, node.marks)
    else if (!node.isTextblock && node.childCount) {
      const inner = joinGroups(node.content, schema)
      if (inner !== node.content) kept = node.copy(inner)
    }
    if (kept !== node) changed = true
    out.push(kept)
  })
  joined()
  return changed ? Fragment.from(out) : fragment
}

// The paragraphs of the chapter's top level with the groups joined to them, as joinGroups reads
// them, that reach into [from, to]: each as its position and the positions where its groups
// begin. The groups of one paragraph can lie in several runs of blocks.
function runsAcross(doc, from, to) {
  const runs = []
  let run = null
  forEachBlock(doc, (node, pos) => {
    if (run && isContinued(node)) {
      run.cuts.push(pos)
      run.end = pos + node.nodeSize
      return
    }
    run = node.type.name === 'paragraph' ? { start: pos, end: pos + node.nodeSize, cuts: [], node } : null
    if (run) runs.push(run)
  })
  return runs.filter((r) => (r.cuts.length || r.node.attrs.lineGroup) && r.start < to && r.end > from)
}

// Joins back into one paragraph, in `tr`, every run of groups its selection reaches into, one
// step per edge so that the selection and the history map through (the groups out of runs of
// blocks, see loosenGroups). Answers whether it did.
function joinRuns(tr) {
  const runs = runsAcross(tr.doc, tr.selection.from, tr.selection.to)
  const lineBreak = new Slice(Fragment.from(tr.doc.type.schema.nodes.hardBreak.create()), 0, 0)
  for (const run of runs.reverse()) {
    for (const cut of [...run.cuts].reverse()) tr.replace(cut - 1, cut + 1, lineBreak)
    if (run.node.attrs.lineGroup) tr.setNodeAttribute(run.start, 'lineGroup', null)
  }
  return runs.length > 0
}

// Whether a command reaching `reach` ('blocks' or 'marks') would act otherwise on the groups
// than on the paragraph they show: a block command in any group, a mark laid over the edge
// where two groups meet (in the paragraph a line break, which the mark covers too).
function needsJoin(state, reach) {
  const { $from, $to, from, to } = state.selection
  const oneBlock =
    $from.depth > 0 && $to.depth > 0 && ($from.sameParent($to) || (!inChapterBlock($from) && $from.before(1) === $to.before(1)))
  if (reach === 'marks' && oneBlock) return false
  return runsAcross(state.doc, from, to).length > 0
}

// Takes the groups of every paragraph the selection reaches into out of the runs of blocks
// they lie in, as no change of the writer's, so that they can be joined.
function loosenGroups(view) {
  const { from, to } = view.state.selection
  const runs = runsAcross(view.state.doc, from, to)
  const tr = view.state.tr
  if (runs.length && unwrapRunsOver(tr, runs[0].start, runs[runs.length - 1].end)) dispatchLoosened(view, tr)
}

// Runs a command (`run` adds it to a chain) on the paragraphs the writer sees: the groups it
// would reach are joined back first, in the same step of the history, and grouped again after
// (a block command's blocks are taken out of their runs before, as no step of the history).
// The chain runs on a transaction of its own, sent only when the command changed something:
// one that changes nothing (a paragraph set to a paragraph) leaves no step in the history.
export function runOnParagraphs(editor, reach, run) {
  if (reach === 'blocks') loosenView(editor.view, true)
  const join = reach && needsJoin(editor.state, reach)
  if (join) loosenGroups(editor.view)
  const tr = editor.state.tr
  if (join) joinRuns(tr)
  const joined = tr.doc
  const done = run(editor.commandManager.createChain(tr, true)).run()
  if (!tr.doc.eq(joined) || tr.selectionSet || tr.storedMarksSet) editor.view.dispatch(tr)
  return done
}

// The key commands of the starter kit that act on blocks or lay marks, run as the toolbar runs
// them.
const KEY_COMMANDS = {
  blocks: {
    'Mod-Alt-0': (c) => c.setParagraph(),
    ...Object.fromEntries([1, 2, 3, 4].map((level) => [`Mod-Alt-${level}`, (c) => c.toggleHeading({ level })])),
    'Mod-Alt-c': (c) => c.toggleCodeBlock(),
    'Mod-Shift-7': (c) => c.toggleOrderedList(),
    'Mod-Shift-8': (c) => c.toggleBulletList(),
    'Mod-Shift-b': (c) => c.toggleBlockquote(),
  },
  marks: {
    'Mod-b': (c) => c.toggleBold(),
    'Mod-B': (c) => c.toggleBold(),
    'Mod-i': (c) => c.toggleItalic(),
    'Mod-I': (c) => c.toggleItalic(),
    'Mod-u': (c) => c.toggleUnderline(),
    'Mod-U': (c) => c.toggleUnderline(),
    'Mod-e': (c) => c.toggleCode(),
    'Mod-Shift-s': (c) => c.toggleStrike(),
  },
}

// After the first group became another block or joined one (an input rule turning it into a
// heading, list, quote or code block; Backspace at its start joining it to the heading before),
// the groups that continued it are joined into that block, as the whole paragraph would be.
// Answers whether it joined any.
function rejoinContinuations(tr) {
  let orphan = null
  let before = null
  forEachBlock(tr.doc, (node, pos) => {
    if (orphan === null && isContinued(node) && before && before.type.name !== 'paragraph') orphan = pos
    before = node
  })
  if (orphan === null) return false
  // Joined out of runs of blocks: the group and the block before it taken out first.
  const $orphan = tr.doc.resolve(orphan)
  if ($orphan.depth > 0 || $orphan.nodeBefore?.type.name === 'blockRun') return unwrapRunsOver(tr, orphan - 1, orphan + 1)
  const $end = tr.doc.resolve(orphan)
  let block = $end.nodeBefore
  let end = orphan
  while (block && !block.isTextblock) {
    end -= 1
    block = block.lastChild
  }
  if (!block) return false
  const textEnd = end - 1
  const node = tr.doc.nodeAt(orphan)
  if (block.type.spec.code) {
    const text = node.textBetween(0, node.content.size, '', '\n')
    tr.replaceWith(textEnd, orphan + node.nodeSize, tr.doc.type.schema.text(`\n${text}`))
  } else {
    tr.replace(textEnd, orphan + 1, new Slice(Fragment.from(tr.doc.type.schema.nodes.hardBreak.create()), 0, 0))
  }
  return true
}

// Input rules read up to this many positions of the text block before the cursor.
const RULE_WINDOW = 500

// What every input rule of the editor looks for, read once per editor.
const finders = new WeakMap()
function ruleFinders(editor) {
  if (!finders.has(editor)) finders.set(editor, readRuleFinders(editor))
  return finders.get(editor)
}
function readRuleFinders(editor) {
  return editor.extensionManager.extensions.flatMap((extension) => {
    const context = {
      name: extension.name,
      options: extension.options,
      storage: editor.extensionStorage?.[extension.name],
      editor,
      type: getSchemaTypeByName(extension.name, editor.schema),
    }
    const rules = getExtensionField(extension, 'addInputRules', context)?.() ?? []
    return rules.map((rule) => rule.find)
  })
}
const matchOf = (find, text) => (typeof find === 'function' ? find(text)?.text : find.exec(text)?.[0]) ?? null

// The text the input rules read before `$pos`, as they read it in the paragraph the writer sees
// when `$pos` is near a group's start: the end of the group before and the line break between.
function ruleTextAcross($pos) {
  const inGroup = getTextContentFromNodes($pos, RULE_WINDOW)
  const reach = RULE_WINDOW - $pos.parentOffset - 1
  const end = endOfBlockBefore($pos.doc, $pos.before())
  const lineBreak = $pos.doc.type.schema.nodes.hardBreak.create()
  const breakText = lineBreak.type.spec.toText?.({ node: lineBreak, pos: 0, parent: null, index: 0 }) || '%leaf%'
  if (reach < 0 || end === null) return inGroup
  const $end = $pos.doc.resolve(end - 1)
  return getTextContentFromNodes($end, reach) + breakText + inGroup
}

// Whether text typed at `from` near a group's start would set off an input rule there that the
// paragraph the writer sees would not (a rule reading the start of its text block).
function ruleOnlyInGroup(editor, state, from, text) {
  const $from = state.doc.resolve(from)
  if (!inChapterBlock($from) || !isContinued($from.parent) || $from.parentOffset >= RULE_WINDOW) return false
  const inGroup = getTextContentFromNodes($from, RULE_WINDOW) + text
  const across = ruleTextAcross($from) + text
  return ruleFinders(editor).some((find) => {
    const match = matchOf(find, inGroup)
    return match !== null && match !== matchOf(find, across)
  })
}

// The chapter's blocks as its HTML holds them: the groups joined back and no runs, and the
// blocks of a long chapter that have not come into the editor yet in their place.
export function chapterBlocks(editor) {
  return joinGroups(withoutRuns(wholeDocument(editor).content), editor.schema)
}

// The chapter's HTML: the editor's own, of the chapter's blocks.
export function documentHTML(editor) {
  return getHTMLFromFragment(chapterBlocks(editor), editor.schema)
}

// Groups laid out for the first time take their true height in place of the estimate and can
// push the cursor out of view again (where the browser keeps no scroll anchor): once those
// frames are done, the view scrolls to the cursor again.
const SETTLE_FRAMES = 3
function settleScroll(editor, frames = SETTLE_FRAMES) {
  requestAnimationFrame(() => {
    if (editor.isDestroyed) return
    editor.view.dispatch(editor.state.tr.scrollIntoView())
    if (frames > 1) settleScroll(editor, frames - 1)
  })
}

export const LineGroups = Extension.create({
  name: 'lineGroups',
  // Before the editor's own plain-text serialiser, which would part two groups by a blank line.
  priority: 1000,
  addGlobalAttributes() {
    return [
      {
        types: ['paragraph'],
        attributes: {
          lineGroup: {
            default: null,
            keepOnSplit: false,
            // Only the editor makes groups: pasted HTML never brings one in.
            parseHTML: () => null,
            renderHTML: (attrs) => (attrs.lineGroup ? { 'data-line-group': attrs.lineGroup } : {}),
          },
        },
      },
    ]
  },
  // The kit's own command asks for a paragraph with no attributes, which a paragraph holding
  // the group attribute never matches: over a list or a quote it would turn the paragraphs in
  // them into paragraphs instead of lifting them out. Asked with the attribute's own default,
  // it does what it does without groups.
  addCommands() {
    return {
      setParagraph:
        () =>
        ({ commands }) =>
          commands.setNode('paragraph', { lineGroup: null }),
    }
  },
  // HTML handed in whole (not built from plain text) is grouped once the editor holds it; that
  // is neither a change of the writer's nor a step to undo.
  onCreate() {
    const tr = groupLongParagraphs(this.editor.state)
    if (tr) this.editor.view.dispatch(tr.setMeta('addToHistory', false).setMeta('preventUpdate', true))
  },
  // The browser moves the caret to the start of a group it has not laid out instead of into
  // it, so the moves to either end of the chapter are the editor's own.
  addKeyboardShortcuts() {
    const toEdge = (end, extend) => () => {
      const { state, view } = this.editor
      const edge = end ? Selection.atEnd(state.doc) : Selection.atStart(state.doc)
      const selection = extend ? TextSelection.create(state.doc, state.selection.anchor, edge.head) : edge
      view.dispatch(state.tr.setSelection(selection).scrollIntoView())
      settleScroll(this.editor)
      return true
    }
    // Taken here, so that the kit's own binding never acts on the groups.
    const commands = Object.entries(KEY_COMMANDS).flatMap(([reach, keys]) =>
      Object.entries(keys).map(([key, run]) => [key, () => (runOnParagraphs(this.editor, reach, run), true)]),
    )
    // Where no quote can be made, the kit's key goes on to bold, as it does without groups.
    const quoteOrBold = () =>
      runOnParagraphs(this.editor, 'blocks', KEY_COMMANDS.blocks['Mod-Shift-b']) ||
      (runOnParagraphs(this.editor, 'marks', KEY_COMMANDS.marks['Mod-B']), true)
    return {
      ...Object.fromEntries(commands),
      'Mod-Shift-b': quoteOrBold,
      'Mod-End': toEdge(true, false),
      'Mod-Home': toEdge(false, false),
      'Shift-Mod-End': toEdge(true, true),
      'Shift-Mod-Home': toEdge(false, true),
    }
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('lineGroups'),
        appendTransaction: (transactions, _old, state) => {
          const tr = state.tr
          if (transactions.some((t) => t.docChanged)) {
            while (rejoinContinuations(tr));
            groupLongParagraphs(state, tr)
          }
          if (tr.docChanged && state.storedMarks) tr.setStoredMarks(state.storedMarks)
          // At a group's start the paragraph the writer sees has a line break before the
          // cursor, whose marks (none) are those typed text takes.
          const { $from, empty } = tr.selection
          if (empty && !tr.storedMarks && $from.parentOffset === 0 && inChapterBlock($from) && isContinued($from.parent))
            tr.setStoredMarks([])
          return tr.docChanged || tr.storedMarksSet ? tr : null
        },
        props: {
          // Near a group's start the text goes in as typed where a rule would read the group
          // alone (the paragraph the writer sees has a line break and more text before it).
          handleTextInput: (view, from, to, text) => {
            if (!ruleOnlyInGroup(this.editor, view.state, from, text)) return false
            view.dispatch(view.state.tr.insertText(text, from, to).scrollIntoView())
            return true
          },
          // What is copied carries the paragraph as the chapter has it, in HTML and in text.
          transformCopied: (slice, view) =>
            new Slice(joinGroups(slice.content, view.state.schema), slice.openStart, slice.openEnd),
          // As the editor's own serialiser reads the selection: blocks opened before it begins
          // are not parted from it.
          clipboardTextSerializer: (slice, view) =>
            getTextBetween(
              slice.content,
              { from: slice.openStart, to: slice.content.size - slice.openEnd },
              { textSerializers: getTextSerializersFromSchema(view.state.schema) },
            ),
        },
      }),
    ]
  },
})
