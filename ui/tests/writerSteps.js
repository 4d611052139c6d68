// The table the command tests share: every toolbar command and key command, with the cursor
// and the selection at the edges of the groups a long paragraph is held in and of the runs the
// blocks of a long chapter are held in, must give the chapter HTML the editor without groups
// and runs gives. Each test file runs a part of it (the files run side by side).
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { Editor as Core } from '@tiptap/core'
import { AllSelection, TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../components/editor/extensions'
import { editorContent, normalizeContent } from '../components/editor/normalize'
import { documentHTML, GROUP_LINES } from '../components/editor/lineGroups'
import { RUN_LIMIT } from '../components/editor/blockRuns'
import { TOOLS, runToolOn } from '../components/editor/toolbar'

let editors = []
export const make = (content, extensions) => {
  const ed = new Core({ extensions, content })
  editors.push(ed)
  return ed
}
export const grouped = (content) => make(content, editorExtensions())
export const plain = (content) => make(content, editorExtensions().filter((e) => !['lineGroups', 'blockRuns'].includes(e.name)))
// The hooks of a file using the table: its editors go after each test; each step is its own
// entry in the history, as a writer's commands a moment apart are.
export function useEditors() {
  afterEach(() => {
    editors.forEach((ed) => ed.destroy())
    editors = []
  })
  beforeAll(() => vi.useFakeTimers({ toFake: ['Date'] }))
  afterAll(() => vi.useRealTimers())
}
export const settle = async () => {
  vi.setSystemTime(Date.now() + 1000)
  await new Promise((done) => setTimeout(done, 0))
}

// 150 lines (three groups), blank ones among them, one at a group's edge.
export const lines = Array.from({ length: 150 }, (_, i) => (i % 7 === 3 || i === GROUP_LINES + 1 ? '' : `第${i}行文字`))
export const G = GROUP_LINES
// Paragraphs enough to be held in runs: a line above is a paragraph here, and the runs meet
// where the groups of the paragraph meet.
export const paragraphs = Array.from({ length: RUN_LIMIT + 44 }, (_, i) => (i % 7 === 3 ? '' : `第${i}段文字`))
const asParagraphs = (texts) => texts.map((text) => `<p>${text}</p>`).join('')
const byGroups = (ours, theirs) => ours.state.doc.childCount > theirs.state.doc.childCount
const byRuns = (ours, theirs) => ours.state.doc.childCount < theirs.state.doc.childCount
export const DOCS = {
  // A chapter of plain text: one paragraph of lines, built in groups.
  text: { grouped: editorContent(lines.join('\n')), plain: normalizeContent(lines.join('\n')), first: 0, held: byGroups },
  // The editor's HTML with other blocks around the long paragraph and bold at a group's start.
  html: (() => {
    const marked = lines.map((line, i) => (i === G || i === 2 * G ? `<strong>粗</strong>${line}` : line))
    const html = `<h2>标题</h2><p>${marked.join('<br>')}</p><p>短段</p>`
    return { grouped: html, plain: html, first: 1, held: byGroups }
  })(),
  // A chapter pasted or stored a paragraph a line: its paragraphs built straight into runs.
  paragraphs: (() => {
    const html = asParagraphs(paragraphs)
    return { grouped: editorContent(html), plain: html, first: 0, held: byRuns }
  })(),
  // The same as HTML the editor reads, put in runs once it holds it, with a heading and a
  // bold word among the blocks.
  'paragraphs html': (() => {
    const block = (text, i) => {
      if (i === G || i === 2 * G) return `<h3>${text}</h3>`
      if (i === 2 * G - 1) return `<p><strong>粗</strong>${text}</p>`
      return `<p>${text}</p>`
    }
    const html = `<h2>标题</h2>${paragraphs.map(block).join('')}`
    return { grouped: html, plain: html, first: 1, held: byRuns }
  })(),
}

// The position of column `col` of line `line`, counting a line for every text block and every
// line break (where two groups meet is a line break in the paragraph the writer sees).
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

const END = Infinity
// Selections by line and column of the long paragraph.
export const SELECTIONS = {
  'caret at the first line': [[0, 0]],
  [`caret at the end of line ${G - 1}`]: [[G - 1, END]],
  [`caret at the start of line ${G}`]: [[G, 0]],
  [`caret in line ${G}`]: [[G, 2]],
  'caret in line 100': [[100, 3]],
  'caret at the end of the last line': [[lines.length - 1, END]],
  [`lines ${G - 1} to ${G}`]: [[G - 1, 2], [G, 2]],
  [`lines ${G} to ${2 * G - 1} whole`]: [[G, 0], [2 * G - 1, END]],
  'lines 10 to 140': [[10, 0], [140, 1]],
  'all': 'all',
}
export function select(ed, doc, selection) {
  if (selection === 'all') return ed.view.dispatch(ed.state.tr.setSelection(new AllSelection(ed.state.doc)))
  const [[l1, c1], [l2, c2] = [l1, c1]] = selection
  const sel = TextSelection.create(ed.state.doc, posAt(ed, doc.first + l1, c1), posAt(ed, doc.first + l2, c2))
  ed.view.dispatch(ed.state.tr.setSelection(sel))
}

// Text typed as the editor takes it: through the input rules, else into the selection.
export function type(ed, text) {
  for (const ch of text) {
    const { view } = ed
    const { from, to } = view.state.selection
    const deflt = () => view.state.tr.insertText(ch)
    if (!view.someProp('handleTextInput', (f) => f(view, from, to, ch, deflt))) view.dispatch(deflt())
  }
}

// A key as the page hands it to the editor.
export function press(ed, name) {
  const keys = name.split(/-(?!$)/)
  const key = keys.find((k) => !['Mod', 'Alt', 'Ctrl', 'Shift'].includes(k))
  const has = (k) => keys.includes(k)
  const event = new KeyboardEvent('keydown', { key, ctrlKey: has('Mod'), altKey: has('Alt'), shiftKey: has('Shift'), cancelable: true })
  if (ed.view.someProp('handleKeyDown', (f) => f(ed.view, event))) return
  // What the browser itself does with a deletion key the editor leaves to it.
  const { state } = ed
  const { from, to, empty } = state.selection
  if (!['Backspace', 'Delete'].includes(key)) return
  if (!empty) return ed.view.dispatch(state.tr.deleteSelection())
  const [a, b] = key === 'Backspace' ? [from - 1, from] : [from, from + 1]
  if (state.doc.resolve(a).sameParent(state.doc.resolve(b)) && state.doc.resolve(a).parent.isTextblock)
    ed.view.dispatch(state.tr.delete(a, b))
}

// Where two HTML texts first differ, with a little of each around it.
export function difference(a, b) {
  if (a === b) return null
  let i = 0
  while (a[i] === b[i]) i += 1
  return `ours …${a.slice(Math.max(0, i - 40), i + 40)}… theirs …${b.slice(Math.max(0, i - 40), i + 40)}…`
}

export const ACTIONS = {
  ...Object.fromEntries(
    TOOLS.flat()
      .filter((tool) => tool.reach)
      .map((tool) => [`toolbar ${tool.title}`, { grouped: (ed) => runToolOn(ed, tool), plain: (ed) => tool.run(ed.chain().focus()).run() }]),
  ),
  ...Object.fromEntries(
    [
      'Mod-b', 'Mod-i', 'Mod-u', 'Mod-e', 'Mod-Shift-s',
      'Mod-Alt-0', 'Mod-Alt-1', 'Mod-Alt-2', 'Mod-Alt-3', 'Mod-Alt-4', 'Mod-Alt-c',
      'Mod-Shift-7', 'Mod-Shift-8', 'Mod-Shift-b',
      'Enter', 'Mod-Enter', 'Shift-Enter', 'Backspace', 'Delete', 'Mod-Backspace', 'Tab', 'Shift-Tab',
    ].map((key) => {
      const pressed = (ed) => press(ed, key)
      return [`key ${key}`, { grouped: pressed, plain: pressed }]
    }),
  ),
  ...Object.fromEntries(
    ['# ', '> ', '- ', '1. ', '```', '**粗**', '字'].map((text) => {
      const typed = (ed) => {
        type(ed, text)
        if (text === '```') press(ed, 'Enter')
      }
      return [`typing ${JSON.stringify(text)}`, { grouped: typed, plain: typed }]
    }),
  ),
}

// The whole table over the documents `docs` (names of DOCS).
export function describeCommandTable(docs) {
  const rows = []
  for (const doc of docs)
    for (const action of Object.keys(ACTIONS)) for (const selection of Object.keys(SELECTIONS)) rows.push([doc, action, selection])

  describe('commands in a long paragraph held in groups', () => {
    it.each(rows)('%s: %s with %s gives the HTML of the editor without groups', async (docName, actionName, selectionName) => {
      const doc = DOCS[docName]
      const action = ACTIONS[actionName]
      const ours = grouped(doc.grouped)
      const theirs = plain(doc.plain)
      await settle()
      expect(doc.held(ours, theirs)).toBe(true)
        const steps = [
        ['', (ed, how) => action[how](ed)],
        ['again', (ed, how) => action[how](ed)],
        ['undo', (ed) => ed.commands.undo()],
        ['undo', (ed) => ed.commands.undo()],
        ['redo', (ed) => ed.commands.redo()],
      ]
      select(ours, doc, SELECTIONS[selectionName])
      select(theirs, doc, SELECTIONS[selectionName])
      await expectSameAfter(ours, theirs, steps)
    })
  })
}

// Runs each step on both editors (`how` tells a step which one it has) and expects the same
// chapter HTML after each.
export async function expectSameAfter(ours, theirs, steps) {
  for (const [name, step] of steps) {
    step(ours, 'grouped')
    step(theirs, 'plain')
    await settle()
    expect(difference(documentHTML(ours), theirs.getHTML()), `after ${name || 'the action'}`).toBe(null)
  }
}

// An action, then undo.
export const actionThenUndo = (action) => [
  ['', (ed, how) => action[how](ed)],
  ['undo', (ed) => ed.commands.undo()],
]
