// A chapter stored as plain text, or written with Enter as a line break, is one paragraph of
// lines. The browser lays a paragraph out as a whole and the editor updates it as a whole, so
// in a long chapter every key costs a pass over all of it. A long paragraph is therefore held
// as a run of paragraphs of GROUP_LINES lines each, the later ones marked as continuing it:
// the page shows the run as one paragraph (and skips laying out groups out of view), and the
// chapter's HTML joins the run back into one paragraph with a line break where two groups meet.
import { Extension, getHTMLFromFragment, getTextBetween, getTextSerializersFromSchema } from '@tiptap/core'
import { Fragment, Slice } from '@tiptap/pm/model'
import { Plugin, PluginKey, Selection, TextSelection } from '@tiptap/pm/state'

export const GROUP_LINES = 64
// A paragraph with more children than this (text runs and line breaks) is cut into groups.
export const GROUP_LIMIT = 4 * GROUP_LINES

const START = 'start'
const CONTINUED = 'continued'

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

// Cuts every top-level paragraph grown past GROUP_LIMIT into groups, one small step per cut so
// that the selection and the history map through. Returns the transaction, or null.
export function groupLongParagraphs(state) {
  const paragraph = state.schema.nodes.paragraph
  const long = []
  state.doc.forEach((node, pos) => {
    if (node.type === paragraph && node.childCount > GROUP_LIMIT) long.push([node, pos])
  })
  if (!long.length) return null
  const tr = state.tr
  const boundary = new Slice(Fragment.from([paragraph.create(), paragraph.create({ lineGroup: CONTINUED })]), 1, 1)
  for (const [node, pos] of long.reverse()) {
    const cuts = cutPoints(node, pos)
    if (!cuts.length) continue
    for (const cut of cuts.reverse()) tr.replace(cut, cut + 1, boundary)
    if (!node.attrs.lineGroup) tr.setNodeAttribute(pos, 'lineGroup', START)
  }
  return tr.docChanged ? tr : null
}

// The fragment with every continuing group joined to the paragraph before it.
function joinGroups(fragment, schema) {
  let changed = false
  const out = []
  fragment.forEach((node) => {
    const last = out[out.length - 1]
    if (isContinued(node) && last?.type.name === 'paragraph') {
      const content = last.content.append(Fragment.from(schema.nodes.hardBreak.create())).append(node.content)
      out[out.length - 1] = last.type.create({ ...last.attrs, lineGroup: null }, content, last.marks)
      changed = true
      return
    }
    let kept = node
    if (node.attrs.lineGroup) kept = node.type.create({ ...node.attrs, lineGroup: null }, node.content, node.marks)
    else if (!node.isTextblock && node.childCount) {
      const inner = joinGroups(node.content, schema)
      if (inner !== node.content) kept = node.copy(inner)
    }
    if (kept !== node) changed = true
    out.push(kept)
  })
  return changed ? Fragment.from(out) : fragment
}

// The chapter's HTML: the editor's own, with the groups joined back.
export function documentHTML(editor) {
  return getHTMLFromFragment(joinGroups(editor.state.doc.content, editor.schema), editor.schema)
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
    return {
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
        appendTransaction: (transactions, _old, state) =>
          transactions.some((tr) => tr.docChanged) ? groupLongParagraphs(state) : null,
        props: {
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
