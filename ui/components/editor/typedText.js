// Typed text goes into the document as a transaction instead of through the browser's own
// editing. Chapters stored as plain text are one paragraph with a line break per line; there
// the browser's editing, and reading its change back out of the page, cost a long chapter
// far more than a frame per key. Composition (input methods) is left to the browser.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state'

// The page's selection is read back into the editor's state a moment after it moves (a key
// right after an arrow comes sooner): until the two agree, the browser edits as usual.
function selectionAgrees(view) {
  const dom = view.root.getSelection?.()
  if (!dom?.anchorNode || !dom.focusNode) return false
  const { anchor, head } = view.state.selection
  try {
    return view.posAtDOM(dom.anchorNode, dom.anchorOffset) === anchor && view.posAtDOM(dom.focusNode, dom.focusOffset) === head
  } catch {
    return false
  }
}

// As the view does it for a key it cannot leave to the browser: the input rules may take the
// text, otherwise it replaces the selection.
function insertTyped(view, text) {
  const sel = view.state.selection
  if (!(sel instanceof TextSelection) || /[\r\n]/.test(text) || !selectionAgrees(view)) return false
  const deflt = () => view.state.tr.insertText(text).scrollIntoView()
  if (!view.someProp('handleTextInput', (f) => f(view, sel.from, sel.to, text, deflt))) view.dispatch(deflt())
  return true
}

// A deletion of a collapsed cursor's neighbour inside one text block, over the range the
// browser names (one whole character, or the line break).
function deleteTyped(view, event) {
  const range = event.getTargetRanges?.()[0]
  if (!range || !view.state.selection.empty || !selectionAgrees(view)) return false
  let from
  let to
  try {
    from = view.posAtDOM(range.startContainer, range.startOffset)
    to = view.posAtDOM(range.endContainer, range.endOffset)
  } catch {
    return false
  }
  if (!(from < to)) return false
  const { doc } = view.state
  const $from = doc.resolve(from)
  if (!$from.parent.isTextblock || !$from.sameParent(doc.resolve(to))) return false
  view.dispatch(view.state.tr.delete(from, to).scrollIntoView())
  return true
}

export const TypedText = Extension.create({
  name: 'typedText',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('typedText'),
        props: {
          handleKeyPress(view, event) {
            if (view.composing || !event.charCode || (event.ctrlKey && !event.altKey) || event.metaKey) return false
            return insertTyped(view, String.fromCharCode(event.charCode))
          },
          handleDOMEvents: {
            beforeinput(view, event) {
              if (view.composing || event.isComposing) return false
              let done = false
              if (event.inputType === 'insertText' && event.data) done = insertTyped(view, event.data)
              else if (event.inputType === 'deleteContentBackward' || event.inputType === 'deleteContentForward')
                done = deleteTyped(view, event)
              if (done) event.preventDefault()
              return done
            },
          },
        },
      }),
    ]
  },
})
