// The command table over a long paragraph held in groups (plain text, and the editor's HTML
// with other blocks around it), and over lists and quotes among short paragraphs.
import { describe, expect, it } from 'vitest'
import { AllSelection, TextSelection } from '@tiptap/pm/state'
import { ACTIONS, actionThenUndo, describeCommandTable, expectSameAfter, grouped, plain, useEditors } from './commandTable'

useEditors()
describeCommandTable(['text', 'html'])

// Lists and quotes among short paragraphs: the group attribute every paragraph carries must not
// change what a command does to them.
const SHORT = {
  list: '<p>前</p><ul><li><p>一</p></li><li><p>二</p></li></ul><p>后</p>',
  quote: '<p>前</p><blockquote><p>一</p><p>二</p></blockquote><p>后</p>',
}
const textAt = (ed, ch) => {
  let at = null
  ed.state.doc.descendants((node, pos) => {
    if (at === null && node.isText && node.text.includes(ch)) at = pos + node.text.indexOf(ch)
  })
  return at
}
const SHORT_SELECTIONS = {
  all: (ed) => ed.view.dispatch(ed.state.tr.setSelection(new AllSelection(ed.state.doc))),
  'the items': (ed) => ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, textAt(ed, '一'), textAt(ed, '二') + 1))),
  'caret in the second item': (ed) => ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, textAt(ed, '二')))),
}
const shortRows = Object.keys(SHORT).flatMap((doc) =>
  Object.keys(ACTIONS).flatMap((action) => Object.keys(SHORT_SELECTIONS).map((selection) => [doc, action, selection])),
)

describe('commands over lists and quotes', () => {
  it.each(shortRows)('%s: %s with %s gives the HTML of the editor without groups', async (docName, actionName, selectionName) => {
    const action = ACTIONS[actionName]
    const ours = grouped(SHORT[docName])
    const theirs = plain(SHORT[docName])
    SHORT_SELECTIONS[selectionName](ours)
    SHORT_SELECTIONS[selectionName](theirs)
    await expectSameAfter(ours, theirs, actionThenUndo(action))
  })
})

