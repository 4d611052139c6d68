import { describe, expect, it } from 'vitest'
import { editorContent, normalizeContent } from '../components/editor/normalize'
import { GROUP_LINES as G } from '../components/editor/lineGroups'
import { RUN_LIMIT } from '../components/editor/blockRuns'
import { ACTIONS, actionThenUndo, expectSameAfter, grouped, plain, select, settle, useEditors } from './commandTable'

useEditors()

// Plain text long enough that its groups are held in runs of blocks too: the selections sit in
// groups inside a run and across the edge where two runs meet.
const longLines = Array.from({ length: (RUN_LIMIT + 12) * G }, (_, i) => (i % 11 === 5 ? '' : `行${i}`))
const longText = longLines.join('\n')
// The first group (counted among all groups) of each run of the editor's document.
function runStarts(ed) {
  const starts = []
  let groups = 0
  ed.state.doc.forEach((node) => {
    if (node.type.name !== 'blockRun') return (groups += 1)
    starts.push(groups)
    groups += node.childCount
  })
  return starts
}
const LONG_SELECTIONS = {
  'caret at a group start inside a run': (starts) => [[(starts[0] + 5) * G, 0]],
  'two groups inside a run': (starts) => [[(starts[0] + 5) * G - 1, 1], [(starts[0] + 5) * G, 1]],
  'across two runs': (starts) => [[starts[1] * G - 2, 1], [starts[1] * G + 1, 1]],
}
// A command of each kind: a mark, a block command, a deletion, an input rule (a chapter this
// long takes the editor seconds here).
const LONG_ACTIONS = ['toolbar 加粗 (Ctrl+B)', 'toolbar 一级标题', 'key Backspace', 'typing "# "']
const longRows = LONG_ACTIONS.flatMap((action) => Object.keys(LONG_SELECTIONS).map((selection) => [action, selection]))

describe('commands in plain text whose groups are held in runs', () => {
  it.each(longRows)('%s with %s gives the HTML of the editor without groups', async (actionName, selectionName) => {
    const action = ACTIONS[actionName]
    expect(action).toBeDefined()
    const ours = grouped(editorContent(longText))
    const theirs = plain(normalizeContent(longText))
    await settle()
    const starts = runStarts(ours)
    expect(starts.length).toBeGreaterThan(1)
    const doc = { first: 0 }
    select(ours, doc, LONG_SELECTIONS[selectionName](starts))
    select(theirs, doc, LONG_SELECTIONS[selectionName](starts))
    await expectSameAfter(ours, theirs, actionThenUndo(action))
  })
})
