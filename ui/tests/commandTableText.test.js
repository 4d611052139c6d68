// The command table over a chapter that is one paragraph of lines (plain text, and the editor's
// HTML with other blocks around it), and over lists and quotes among short paragraphs.
import { describe, it } from 'vitest'
import { ACTIONS, describeCommandTable } from './commandTable'
import { expectSameAfter, openOurs, openPlain, releaseEditors, selectAll, selectBetween, textPos } from './writerSteps'

describeCommandTable(['text', 'html'])

const SHORT = {
  list: '<p>前</p><ul><li><p>一</p><ul><li><p>甲</p></li></ul></li><li><p>二</p></li></ul><p>后</p>',
  quote: '<p>前</p><blockquote><p>一</p><p>二</p></blockquote><p>后</p>',
}
const SHORT_SELECTIONS = {
  all: selectAll,
  'the items': (ed) => selectBetween(ed, textPos(ed, '一'), textPos(ed, '二') + 1),
  'caret in the second item': (ed) => selectBetween(ed, textPos(ed, '二')),
}
const shortRows = Object.keys(SHORT).flatMap((doc) => Object.keys(ACTIONS).map((action) => [doc, action]))

describe('commands over lists and quotes', () => {
  it.each(shortRows)('%s: %s gives what the plain editor gives, with every selection', async (docName, actionName) => {
    for (const [selectionName, selection] of Object.entries(SHORT_SELECTIONS)) {
      const steps = [
        ['the selection', selection],
        ['', ACTIONS[actionName]],
        ['undo', (ed) => ed.commands.undo()],
      ]
      await expectSameAfter(openOurs(SHORT[docName]), openPlain(SHORT[docName]), steps, `${selectionName}: `)
      releaseEditors()
    }
  })
})
