// The chapter's HTML and its word count, made only for what changed since they were last made.
// A block's HTML depends on the block alone, and the document keeps the very node of a block
// the writer did not touch: each top-level block's HTML is kept with its node, and a long
// paragraph's in runs of its children (a run ends before a child with no marks, where every
// element of a mark has been closed, so a run's HTML depends on its children alone). A key
// then makes the HTML of one block, or of one run of a long paragraph of lines, and the rest is
// joined from what was kept. The pieces join to the very text the library gives for the whole,
// whitespace the reader would fold kept as keptSpaces.js keeps it.
//
// What is left to make is made a slice per task when asked (a key pressed meanwhile waits for
// one slice, not for a whole long chapter).
import { Fragment } from '@tiptap/pm/model'
import { countedPiece, joinCounts } from '../../utils/countWords'
import { NO_SPACES, foldsAsBlock, joinSpaces, keptHTML, spacesOf } from './keptSpaces'

// Blocks, and children of one long paragraph (text runs and line breaks), made per slice; and
// the children of a long paragraph per run kept (a paragraph of more is kept in runs). Tests
// pass small sizes.
export const SLICE_SIZES = Object.freeze({ blocks: 64, children: 2048, run: 128 })

// Node of a top-level block → { html, words }; first child of a run → { nodes, html, words,
// spaces } (its whitespace as keptSpaces.js sums it up, so that a key in a long paragraph sums
// up only its own run).
const blocks = new WeakMap()
const runs = new WeakMap()

const made = (html) => ({ html, words: countedPiece(html) })
const htmlOf = (nodes, schema) => keptHTML(Fragment.fromArray(nodes), schema)

// A paragraph's own tags around its content: its HTML with no content, cut before the closing
// tag; with a space for content when the paragraph is saved marked as keeping its whitespace
// (`kept`, keptSpaces.js), so that the tags are marked too.
function paragraphTags(node, schema, kept) {
  const content = kept ? Fragment.from(schema.text(' ')) : Fragment.empty
  const html = htmlOf([node.copy(content)], schema)
  const close = '</p>'
  return [html.slice(0, -(close.length + content.size)), close]
}

const unmarked = (node, c) => c === node.childCount || node.child(c).marks.length === 0
// The kept run starting at child `c` of `node` (the first child, or one with no marks), if its
// children are still these and the child after it has no marks either.
function keptRun(node, c) {
  const run = runs.get(node.child(c))
  if (!run || c + run.nodes.length > node.childCount) return null
  for (let k = 1; k < run.nodes.length; k += 1) if (node.child(c + k) !== run.nodes[k]) return null
  return unmarked(node, c + run.nodes.length) ? run : null
}

// A generator of the HTML and word count of `content` (the chapter's top-level blocks): it
// yields once `sizes` of blocks or children not kept have been made, and returns
// { html, words }.
function* pieces(content, schema, sizes = {}) {
  const { blocks: perSlice, children, run: runChildren } = { ...SLICE_SIZES, ...sizes }
  const runSize = Math.max(1, Math.min(runChildren, children))
  const parts = []
  let madeBlocks = 0
  let madeChildren = 0
  const full = () => madeBlocks >= perSlice || madeChildren >= children
  for (let i = 0; i < content.childCount; i += 1) {
    const node = content.child(i)
    let block = blocks.get(node)
    if (!block) {
      const long = node.type.name === 'paragraph' && node.childCount > runSize
      if (full()) {
        yield
        madeBlocks = madeChildren = 0
      }
      if (!long) {
        block = made(htmlOf([node], schema))
        madeBlocks += 1
      } else {
        const inner = []
        let spaces = NO_SPACES
        for (let c = 0; c < node.childCount; ) {
          let run = keptRun(node, c)
          if (!run) {
            if (full()) {
              yield
              madeBlocks = madeChildren = 0
            }
            const nodes = [node.child(c)]
            for (c += 1; c < node.childCount && !(unmarked(node, c) && (nodes.length >= runSize || keptRun(node, c))); c += 1)
              nodes.push(node.child(c))
            run = { nodes, ...made(htmlOf(nodes, schema)), spaces: spacesOf(nodes) }
            madeChildren += nodes.length
            runs.set(nodes[0], run)
          } else c += run.nodes.length
          spaces = joinSpaces(spaces, run.spaces)
          inner.push(run)
        }
        const [open, close] = paragraphTags(node, schema, foldsAsBlock(spaces)).map(made)
        const all = [open, ...inner, close]
        block = { html: all.map((p) => p.html).join(''), words: joinCounts(all.map((p) => p.words)) }
      }
      blocks.set(node, block)
    }
    parts.push(block)
  }
  return { html: parts.map((p) => p.html).join(''), words: joinCounts(parts.map((p) => p.words)).count }
}

// The HTML of `content` made a slice at a time: the generator yields between slices and
// returns the whole text.
export function* htmlInSlices(content, schema, sizes) {
  return (yield* pieces(content, schema, sizes)).html
}

const whole = (content, schema, sizes) => {
  const steps = pieces(content, schema, { ...sizes, blocks: Infinity, children: Infinity })
  for (;;) {
    const next = steps.next()
    if (next.done) return next.value
  }
}
// The HTML of `content`, as it is saved, in one go (`sizes.run` as SLICE_SIZES).
export const fragmentHTML = (content, schema, sizes) => whole(content, schema, sizes).html
// The manuscript word count of that HTML.
export const fragmentWords = (content, schema, sizes) => whole(content, schema, sizes).words
