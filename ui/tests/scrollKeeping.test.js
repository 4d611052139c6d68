// Where the engine has no scroll anchoring of its own (the test page stands in for one, its
// style's `overflowAnchor` taken away), a change that does not scroll to the selection costs
// the chapter editor's view no search of the page for the place in view; the library's own
// view, alone, searches it point by point. Where the engine anchors, nothing is changed.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { Editor as Core } from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import { TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../components/editor/extensions'

const owner = (() => {
  for (let o = document.createElement('div').style; o; o = Object.getPrototypeOf(o))
    if (Object.hasOwn(o, 'overflowAnchor')) return o
  return null
})()
const anchoring = owner && Object.getOwnPropertyDescriptor(owner, 'overflowAnchor')
const withoutAnchoring = () => delete owner.overflowAnchor
const withAnchoring = () => Object.defineProperty(owner, 'overflowAnchor', anchoring)
beforeAll(withoutAnchoring)
afterAll(withAnchoring)

let editors = []
afterEach(() => {
  editors.forEach((ed) => ed.destroy())
  editors = []
  vi.restoreAllMocks()
})
const open = (extensions) => {
  const ed = new Core({ extensions, content: `<p>${Array.from({ length: 50 }, (_, i) => `第${i}行`).join('<br>')}</p>` })
  editors.push(ed)
  return ed
}

// The points the page is asked for as the caret moves without scrolling to it (a click), the
// editor scrolled into the middle of a paragraph taller than the page.
function pointsAskedOnAClick(ed) {
  vi.spyOn(ed.view.dom, 'getBoundingClientRect').mockReturnValue({ top: -2000, bottom: 2000, left: 0, right: 600, width: 600, height: 4000, x: 0, y: -2000 })
  document.elementFromPoint ??= () => null
  const asked = vi.spyOn(document, 'elementFromPoint').mockReturnValue(null)
  ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, 20)))
  return asked.mock.calls.length
}

describe('the place in view after a click', () => {
  it('is searched for point by point by the library alone, and not at all by the chapter editor', () => {
    expect(pointsAskedOnAClick(open([StarterKit]))).toBeGreaterThan(100)
    expect(pointsAskedOnAClick(open(editorExtensions()))).toBe(0)
  })

  it('is left to an engine that anchors the scroll itself', () => {
    withAnchoring()
    try {
      expect(open(editorExtensions()).view.dom.style.overflowAnchor).toBe('')
    } finally {
      withoutAnchoring()
    }
  })
})
