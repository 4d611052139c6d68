// The editor's schema: the starter kit (which already holds list item, link and underline)
// with Enter bound to a line break, plus the text-style mark and its colour attribute, and
// typed text applied as transactions, long paragraphs held in groups of lines and the blocks
// of a long chapter in runs.
// Stored chapter HTML comes from the phone too, so only what this schema knows survives
// loading: no pictures, no event attributes, links only with the allowed protocols.
import StarterKit from '@tiptap/starter-kit'
import HardBreak from '@tiptap/extension-hard-break'
import { Color, TextStyle } from '@tiptap/extension-text-style'
import { TypedText } from './typedText'
import { LineGroups } from './lineGroups'
import { BlockRun, BlockRuns, RunDocument } from './blockRuns'
import { LoadInParts } from './loadInParts'

const LineBreakOnEnter = HardBreak.extend({
  addKeyboardShortcuts() {
    return { Enter: () => this.editor.commands.setHardBreak() }
  },
})

export function editorExtensions() {
  return [
    StarterKit.configure({
      document: false,
      hardBreak: false,
      heading: { levels: [1, 2, 3, 4] },
      bulletList: { keepMarks: true, keepAttributes: false },
      orderedList: { keepMarks: true, keepAttributes: false },
      // A click in the text is for editing; opening addresses is the shell's business.
      link: { openOnClick: false },
    }),
    TextStyle.configure({ mergeNestedSpanStyles: true }),
    Color,
    LineBreakOnEnter,
    TypedText,
    LineGroups,
    RunDocument,
    BlockRun,
    BlockRuns,
    LoadInParts,
  ]
}
