// The editor's schema: the starter kit (which already holds list item, link and underline;
// its members keep the kit's order, which decides, for one, which of two blocks a Backspace
// between them joins) with Enter bound to a line break, plus the text-style mark and its colour attribute, typed
// text applied as transactions, Ctrl+Home and Ctrl+End made by the editor itself, a long
// chapter loaded in parts (chapterModel.js) and its spaces kept through a save (keptSpaces.js).
// Stored chapter HTML comes from the phone too, so only what this schema knows survives
// loading: no pictures, no event attributes, links only with the allowed protocols.
import { Extension } from '@tiptap/core'
import { Selection } from '@tiptap/pm/state'
import { GapCursor } from '@tiptap/pm/gapcursor'
import StarterKit from '@tiptap/starter-kit'
import HardBreak from '@tiptap/extension-hard-break'
import { Color, TextStyle } from '@tiptap/extension-text-style'
import { TypedText } from './typedText'
import { LoadInParts } from './loadInParts'
import { KeptSpaces } from './keptSpaces'
import { viewExtensions } from './viewForms'

const LineBreakOnEnter = HardBreak.extend({
  addKeyboardShortcuts() {
    return { Enter: () => this.editor.commands.setHardBreak() }
  },
})

// The caret to the chapter's start or end as the editor's own selection, scrolled into view.
// Left to the browser, a caret put at the very start within a moment of the text taking the
// focus (a click, then Ctrl+Home) is read by the view as the browser resetting the caret on
// focus: it puts back the caret it had, and the view jumps back to it.
// Where the browser's own caret would go: the very start or end of the text, read as a gap
// caret where a rule (a block with no text) stands there, so that the next character goes
// into a new paragraph before or after it and the rule stays; else the first or last place
// for text.
const atStart = (doc) => (GapCursor.valid(doc.resolve(0)) ? new GapCursor(doc.resolve(0)) : Selection.atStart(doc))
const atEnd = (doc) => {
  const $end = doc.resolve(doc.content.size)
  return GapCursor.valid($end) ? new GapCursor($end) : Selection.atEnd(doc)
}
const CaretToEnds = Extension.create({
  name: 'caretToEnds',
  addKeyboardShortcuts() {
    const to = (end) => () => {
      const { state, view } = this.editor
      view.dispatch(state.tr.setSelection(end(state.doc)).scrollIntoView())
      return true
    }
    return { 'Mod-Home': to(atStart), 'Mod-End': to(atEnd) }
  },
})

export function editorExtensions() {
  return [
    StarterKit.configure({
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
    CaretToEnds,
    TypedText,
    LoadInParts,
    KeptSpaces,
    ...viewExtensions(),
  ]
}
