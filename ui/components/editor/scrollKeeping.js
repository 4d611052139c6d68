// After a change that does not scroll to the selection (a click, each step of a drag, a part of
// a long chapter put in), prosemirror-view keeps the text in view where it was. Where the engine
// has no scroll anchoring of its own (`overflow-anchor`; WebKitGTK, the real window, has none)
// it looks for an element that starts in the view, hit-testing the view every 5 px from its
// top; in a paragraph of lines the only element is the paragraph, which starts far above, so
// every hit test fails and each searches the whole paragraph (some 10 ms of a click's 75 in a
// paragraph of 14,000 lines, and as much on every step of a drag).
//
// In the chapter editor those changes move nothing in view: a click or a drag changes no text,
// and a long chapter's parts go in below what has come (before the chapter's last block, which
// the view's search would take for its place only with the writer looking at that block's very
// top). So the view is told the engine keeps the place (it reads `overflowAnchor` from its
// element's style), and leaves the search out. Nothing of the document, the selection or what
// is saved is touched.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'

function leaveKeepingOut(dom) {
  if (dom.style.overflowAnchor != null) return
  Object.defineProperty(dom.style, 'overflowAnchor', { configurable: true, value: 'auto' })
}

export const ScrollKeeping = Extension.create({
  name: 'scrollKeeping',
  addProseMirrorPlugins: () => [
    new Plugin({
      key: new PluginKey('scrollKeeping'),
      view(view) {
        leaveKeepingOut(view.dom)
        return {}
      },
    }),
  ],
})
