// The command table: every toolbar command and key command, and typing through the input
// rules, with the caret and the selection at the chapter's edges, inside and across blocks and
// line breaks, in every stored form of a chapter, must give what the plain editor gives, then
// again, undone twice and redone. The chapter editor opens each chapter in parts (small sizes),
// so every row also starts on a chapter not loaded whole. Each test file runs a part of it.
import { describe, it } from 'vitest'
import { TOOLS, runToolOn } from '../components/editor/toolbar'
import { expectSameAfter, openOurs, openPlain, posAt, press, releaseEditors, selectAll, selectBetween, type, useEditors } from './writerSteps'

// 40 lines, blank ones among them.
const lines = Array.from({ length: 40 }, (_, i) => (i % 7 === 3 ? '' : `第${i}行文字`))
const paragraphs = lines.map((line) => line.replace('行', '段'))
const asParagraphs = (texts) => texts.map((text) => `<p>${text}</p>`).join('')
// Where the selections sit: a line (a text block, or a line break within one) and a column.
const E = 8
const DOCS = {
  // A chapter of plain text: one paragraph of lines.
  text: { value: lines.join('\n'), first: 0 },
  // The editor's HTML with other blocks around the long paragraph and bold among its lines.
  html: {
    value: `<h2>标题</h2><p>${lines.map((line, i) => (i === E || i === 2 * E ? `<strong>粗</strong>${line}` : line)).join('<br>')}</p><p>短段</p>`,
    first: 1,
  },
  // A chapter stored a paragraph a line.
  paragraphs: { value: asParagraphs(paragraphs), first: 0 },
  // The same with a heading and a bold word among the blocks.
  'paragraphs html': {
    value: `<h2>标题</h2>${paragraphs
      .map((text, i) => (i === E || i === 2 * E ? `<h3>${text}</h3>` : i === 2 * E - 1 ? `<p><strong>粗</strong>${text}</p>` : `<p>${text}</p>`))
      .join('')}`,
    first: 1,
  },
}

const END = Infinity
const SELECTIONS = {
  'caret at the first line': [[0, 0]],
  [`caret at the end of line ${E - 1}`]: [[E - 1, END]],
  [`caret at the start of line ${E}`]: [[E, 0]],
  [`caret in line ${E}`]: [[E, 2]],
  'caret in line 30': [[30, 3]],
  'caret at the end of the last line': [[lines.length - 1, END]],
  [`lines ${E - 1} to ${E}`]: [[E - 1, 2], [E, 2]],
  [`lines ${E} to ${2 * E - 1} whole`]: [[E, 0], [2 * E - 1, END]],
  'lines 3 to 35': [[3, 0], [35, 1]],
  all: 'all',
}
function select(ed, doc, selection) {
  if (selection === 'all') return selectAll(ed)
  const [[l1, c1], [l2, c2] = [l1, c1]] = selection
  const at = (l, c) => posAt(ed, doc.first + l, c === END ? 1e9 : c)
  selectBetween(ed, at(l1, c1), at(l2, c2))
}

export const ACTIONS = {
  ...Object.fromEntries(TOOLS.flat().filter((tool) => tool.reach).map((tool) => [`toolbar ${tool.title}`, (ed) => runToolOn(ed, tool)])),
  ...Object.fromEntries(
    [
      'Mod-b', 'Mod-i', 'Mod-u', 'Mod-e', 'Mod-Shift-s',
      'Mod-Alt-0', 'Mod-Alt-1', 'Mod-Alt-2', 'Mod-Alt-3', 'Mod-Alt-4', 'Mod-Alt-c',
      'Mod-Shift-7', 'Mod-Shift-8', 'Mod-Shift-b',
      'Enter', 'Mod-Enter', 'Shift-Enter', 'Backspace', 'Delete', 'Mod-Backspace', 'Tab', 'Shift-Tab',
    ].map((key) => [`key ${key}`, (ed) => press(ed, key)]),
  ),
  ...Object.fromEntries(
    ['# ', '> ', '- ', '1. ', '```', '**粗**', '字'].map((text) => [
      `typing ${JSON.stringify(text)}`,
      (ed) => {
        type(ed, text)
        if (text === '```') press(ed, 'Enter')
      },
    ]),
  ),
}

// The table over the documents `docs` (names of DOCS): a test for each document and action,
// over every selection.
export function describeCommandTable(docs) {
  useEditors()
  const rows = docs.flatMap((doc) => Object.keys(ACTIONS).map((action) => [doc, action]))
  describe('the command table', () => {
    it.each(rows)('%s: %s gives what the plain editor gives, with every selection', async (docName, actionName) => {
      const doc = DOCS[docName]
      const action = ACTIONS[actionName]
      for (const [selectionName, selection] of Object.entries(SELECTIONS)) {
        await expectSameAfter(
          openOurs(doc.value),
          openPlain(doc.value),
          [
            ['the selection', (ed) => select(ed, doc, selection)],
            ['', action],
            ['again', action],
            ['undo', (ed) => ed.commands.undo()],
            ['undo', (ed) => ed.commands.undo()],
            ['redo', (ed) => ed.commands.redo()],
          ],
          `${selectionName}: `,
        )
        releaseEditors()
      }
    })
  })
}
