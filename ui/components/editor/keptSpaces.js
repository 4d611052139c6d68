// The chapter's spaces and tabs through a save. The editor holds every character the writer
// typed or the chapter came with, but the HTML reader folds whitespace: a run of spaces or a tab
// becomes one space, and a space at a line's start or a block's end goes. A text block whose
// whitespace the reader would change is saved marked `white-space: pre-wrap` (drawn so, as the
// editor and the writing screen draw it), and the editor reads a block so marked with its
// whitespace as it is; every other block is saved and read exactly as the library does.
// Opening the saved HTML again gives the same characters, and saving again the same HTML. (The
// library alone keeps the whitespace of a marked block too, all but its last spaces.)
import { Extension } from '@tiptap/core'
import { DOMSerializer } from '@tiptap/pm/model'

const KEPT = 'white-space: pre-wrap'
const FOLDED_ANYWHERE = /[\t\n\r\f]| {2}/

// What the HTML reader does with the whitespace of a run of inline nodes, summed up so that runs
// join: `folds` when it changes something within the run (a tab, line feed or like anywhere,
// two spaces running, within a text or across two, a space where a line starts after a
// break), `leads` when the run starts with a space, `ends` the run's last character (a line
// feed for a break; empty for an empty run).
export const NO_SPACES = Object.freeze({ folds: false, leads: false, ends: '' })

export function spacesOf(nodes) {
  let folds = false
  let leads = false
  let ends = ''
  for (const node of nodes) {
    if (!node.isText) {
      ends = '\n'
      continue
    }
    const { text } = node
    if (FOLDED_ANYWHERE.test(text)) folds = true
    if (text[0] === ' ') {
      if (ends === '') leads = true
      else if (ends === '\n' || ends === ' ') folds = true
    }
    ends = text[text.length - 1]
  }
  return { folds, leads, ends }
}

export function joinSpaces(a, b) {
  if (a.ends === '') return b
  if (b.ends === '') return a
  return { folds: a.folds || b.folds || (b.leads && (a.ends === '\n' || a.ends === ' ')), leads: a.leads, ends: b.ends }
}

// Whether the reader would change the whitespace of a text block of such a run: as above, or a
// space where the block starts or ends.
export const foldsAsBlock = (spaces) => spaces.folds || spaces.leads || spaces.ends === ' '

const foldsWhitespace = (block) => {
  const children = []
  block.forEach((child) => children.push(child))
  return foldsAsBlock(spacesOf(children))
}

// The text blocks that keep their whitespace this way (a code block keeps it by its own rule).
const keepsByMark = (type) => type.isTextblock && !type.spec.code

// `spec` (a node's DOM spec, as its type renders it) with the mark on its outer element.
function marked(spec) {
  if (!Array.isArray(spec)) return spec
  const [tag, attrs, ...rest] = spec
  const isAttrs = attrs && typeof attrs === 'object' && !Array.isArray(attrs) && !(attrs instanceof Node)
  if (!isAttrs) return [tag, { style: KEPT }, ...(attrs === undefined ? [] : [attrs]), ...rest]
  const style = attrs.style ? `${attrs.style}; ${KEPT}` : KEPT
  return [tag, { ...attrs, style }, ...rest]
}

// The library's serializer for `schema`, with blocks that need it marked as above. One per
// schema.
const serializers = new WeakMap()
function keptSerializer(schema) {
  let serializer = serializers.get(schema)
  if (serializer) return serializer
  const base = DOMSerializer.fromSchema(schema)
  const nodes = { ...base.nodes }
  for (const type of Object.values(schema.nodes)) {
    const render = nodes[type.name]
    if (!keepsByMark(type) || !render) continue
    nodes[type.name] = (node) => (foldsWhitespace(node) ? marked(render(node)) : render(node))
  }
  serializer = new DOMSerializer(nodes, base.marks)
  serializers.set(schema, serializer)
  return serializer
}

// The saved HTML of `fragment`.
export function keptHTML(fragment, schema) {
  const container = document.implementation.createHTMLDocument().createElement('div')
  container.appendChild(keptSerializer(schema).serializeFragment(fragment))
  return container.innerHTML
}

// The reader's rule for an element marked as above that one of `schema`'s text blocks reads
// by its tag (a paragraph, a heading of a level): that block's own rule, with its whitespace
// kept; else none, and the library's own rules read it.
function keptRule(schema) {
  const byTag = new Map()
  for (const type of Object.values(schema.nodes)) {
    if (!keepsByMark(type)) continue
    for (const rule of type.spec.parseDOM ?? []) {
      if (rule.tag && /^[a-z0-9]+$/.test(rule.tag) && !byTag.has(rule.tag)) byTag.set(rule.tag, { ...rule, node: type.name })
    }
  }
  return (dom) => {
    const rule = /pre/.test(dom.style?.whiteSpace ?? '') ? byTag.get(dom.nodeName.toLowerCase()) : undefined
    const attrs = rule?.getAttrs ? rule.getAttrs(dom) : rule?.attrs
    if (!rule || attrs === false) return undefined
    const { getAttrs, ...kept } = rule
    return { ...kept, attrs, preserveWhitespace: 'full' }
  }
}

// The editor's reading of HTML (what it is made with, and what replaces its content): the
// library's, with marked blocks read as above.
export const KeptSpaces = Extension.create({
  name: 'keptSpaces',
  onBeforeCreate() {
    const { options, schema } = this.editor
    options.parseOptions = { ...options.parseOptions, ruleFromNode: keptRule(schema) }
  },
})
