// The editor's schema: the starter kit (which already holds list item, link and underline)
// with Enter bound to a line break, plus the text-style mark and its colour attribute, typed
// text applied as transactions, Ctrl+Home and Ctrl+End made by the editor itself, and a long
// chapter loaded in parts (chapterModel.js).
// Stored chapter HTML comes from the phone too, so only what this schema knows survives
// loading: no pictures, no event attributes, links only with the allowed protocols.
import { Extension } from '@tiptap/core'
import { Selection } from '@tiptap/pm/state'
import StarterKit from '@tiptap/starter-kit'
import HardBreak from '@tiptap/extension-hard-break'
import { Color, TextStyle } from '@tiptap/extension-text-style'
import { TypedText } from './typedText'
import Blockquote from '@tiptap/extension-blockquote'
import { LoadInParts } from './loadInParts'
import { INNER_FORMS } from './chapterModel'
import { VIEW_FORMS, viewExtensions } from './viewForms'

const LineBreakOnEnter = HardBreak.extend({
  addKeyboardShortcuts() {
    return { Enter: () => this.editor.commands.setHardBreak() }
  },
})

// Ctrl+Shift+B as a browser sends it names the key "B", which the keymap tries as Ctrl+B
// (bold) before the quote's own "Mod-Shift-b": the quote is bound to that name too.
const QuoteOnShiftB = Blockquote.extend({
  addKeyboardShortcuts() {
    const toggle = () => this.editor.commands.toggleBlockquote()
    return { 'Mod-Shift-b': toggle, 'Mod-Shift-B': toggle }
  },
})

// The caret to the chapter's start or end as the editor's own selection, scrolled into view.
// Left to the browser, a caret put at the very start within a moment of the text taking the
// focus (a click, then Ctrl+Home) is read by the view as the browser resetting the caret on
// focus: it puts back the caret it had, and the view jumps back to it.
const CaretToEnds = Extension.create({
  name: 'caretToEnds',
  addKeyboardShortcuts() {
    const to = (end) => () => {
      const { state, view } = this.editor
      view.dispatch(state.tr.setSelection(end(state.doc)).scrollIntoView())
      return true
    }
    return { 'Mod-Home': to(Selection.atStart), 'Mod-End': to(Selection.atEnd) }
  },
})

export function editorExtensions() {
  return [
    StarterKit.configure({
      blockquote: false,
      hardBreak: false,
      heading: { levels: [1, 2, 3, 4] },
      bulletList: { keepMarks: true, keepAttributes: false },
      orderedList: { keepMarks: true, keepAttributes: false },
      // A click in the text is for editing; opening addresses is the shell's business.
      link: { openOnClick: false },
    }),
    TextStyle.configure({ mergeNestedSpanStyles: true }),
    Color,
    QuoteOnShiftB,
    LineBreakOnEnter,
    CaretToEnds,
    TypedText,
    LoadInParts,
    ...viewExtensions(),
  ]
}

// The editor without its inner forms: the chapter as the schema alone holds it.
export function plainEditorExtensions() {
  return editorExtensions().filter((e) => !INNER_FORMS.includes(e.name) && !VIEW_FORMS.includes(e.name))
}
