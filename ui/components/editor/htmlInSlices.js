// The chapter's HTML made a slice at a time. Serialising a long chapter whole takes a task of
// 120–190 ms, and a key pressed while it runs waits for all of it; made in slices, each in a
// task of its own, a key waits for one slice at most. The pieces join to the very text that
// chapterHTML gives: a slice ends between two blocks, or inside a long paragraph before a
// child that carries no marks, where every element of a mark has been closed.
import { getHTMLFromFragment } from '@tiptap/core'
import { Fragment } from '@tiptap/pm/model'
import { SLICE_SIZES, chapterBlocks } from './chapterModel'

// A paragraph's own tags around its content: its HTML when empty, cut before the closing tag.
function paragraphTags(node, schema) {
  const empty = getHTMLFromFragment(Fragment.from(node.copy(Fragment.empty)), schema)
  const close = '</p>'
  return empty.endsWith(close) ? [empty.slice(0, -close.length), close] : null
}

// A generator of the chapter's HTML: it yields between slices and returns the whole text.
// The chapter is the one of its first step; `blocks` and `children` (blocks, and children of a
// long paragraph: text runs and line breaks) size the slices.
export function* htmlInSlices(editor, { blocks = SLICE_SIZES.blocks, children = SLICE_SIZES.children } = {}) {
  const { schema } = editor
  const content = chapterBlocks(editor)
  const parts = []
  let pending = []
  const put = (nodes) => {
    if (nodes.length) parts.push(getHTMLFromFragment(Fragment.fromArray(nodes), schema))
  }
  for (let i = 0; i < content.childCount; i += 1) {
    const node = content.child(i)
    const tags = node.type.name === 'paragraph' && node.childCount > children ? paragraphTags(node, schema) : null
    if (!tags) {
      pending.push(node)
      if (pending.length >= blocks && i + 1 < content.childCount) {
        put(pending)
        pending = []
        yield
      }
      continue
    }
    if (pending.length) {
      put(pending)
      pending = []
      yield
    }
    parts.push(tags[0])
    let run = []
    for (let c = 0; c < node.childCount; c += 1) {
      const child = node.child(c)
      if (run.length >= children && child.marks.length === 0) {
        put(run)
        run = []
        yield
      }
      run.push(child)
    }
    put(run)
    parts.push(tags[1])
    if (i + 1 < content.childCount) yield
  }
  put(pending)
  return parts.join('')
}
