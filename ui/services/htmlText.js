// Chapter HTML as plain text. The HTML is parsed into an inert document (DOMParser runs no
// script and loads nothing), never into a live element.
export const parseInert = (html) => new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')

// The text under a parsed root before its line feeds are tidied, as its text content would be
// with each break made a line feed and a line feed put after each block; read in one walk,
// the document left as it is.
const BLOCK_NAMES = new Set(['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI'])

export function rawText(root) {
  const parts = []
  const walk = (parent) => {
    for (let node = parent.firstChild; node !== null; node = node.nextSibling) {
      const type = node.nodeType
      if (type === 3 || type === 4) parts.push(node.nodeValue)
      else if (type !== 1) continue
      else if (node.nodeName === 'BR') parts.push('\n')
      else {
        walk(node)
        if (BLOCK_NAMES.has(node.nodeName)) parts.push('\n')
      }
    }
  }
  walk(root)
  return parts.join('')
}

// The plain text of raw text that comes in pieces, always equal to tidying the whole at once:
// blanks at both ends dropped, three or more line feeds in a row kept as two. Line feeds run
// only inside blanks, so the blanks after the last visible character are the only part a later
// piece can still change; they wait in `gap` until something visible follows them.
//   { text: the plain text so far, gap: the blanks after it, added: what the last piece added }
export const NO_PLAIN = Object.freeze({ text: '', gap: '', added: '' })

const tidyBlanks = (s) => s.replace(/\n{3,}/g, '\n\n')

export function plainMore(state, raw) {
  const s = String(raw ?? '')
  const first = s.search(/\S/)
  if (first < 0) return { text: state.text, gap: state.gap + s, added: '' }
  let last = s.length - 1
  while (/\s/.test(s[last])) last -= 1
  const before = state.text === '' ? '' : tidyBlanks(state.gap + s.slice(0, first))
  const added = before + tidyBlanks(s.slice(first, last + 1))
  return { text: state.text + added, gap: s.slice(last + 1), added }
}

export function htmlToPlainText(html) {
  if (!html) return ''
  return plainMore(NO_PLAIN, rawText(parseInert(html).body)).text
}

// The text of the editor's HTML exactly as the editor holds it: its lines by their breaks and
// its blocks a line each, every space and blank line kept (nothing tidied, unlike the plain
// text above): what a chapter of plain text goes back as.
export function editorText(html) {
  if (!html) return ''
  const raw = rawText(parseInert(html).body)
  return raw.endsWith('\n') ? raw.slice(0, -1) : raw
}

// Text with its markup tags removed, as the manuscript word count sees it.
export function withoutTags(text) {
  return String(text ?? '').replace(/<[^>]*>/g, '')
}

// Whether stored content is HTML, by the editor's own rule: a p, br, div or h1..h6 tag, judged
// by the tag's first letters (so pre counts too). Anything else is text with line feeds.
const HTML_HINT = /<(p|br|div|h[1-6])/

export function isMarkup(content) {
  return HTML_HINT.test(String(content ?? ''))
}

const HEADINGS = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6'])
const BLOCK_TAGS = new Set([...HEADINGS, 'P', 'DIV', 'LI', 'BLOCKQUOTE', 'PRE', 'UL', 'OL'])

function escapeText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

// One line of plain text as an editor paragraph; blank lines make none.
export const isBlankLine = (line) => line.trim() === ''
export const lineParagraph = (line) => `<p>${escapeText(line)}</p>`

// Plain text as editor paragraphs: one paragraph per non-blank line.
function textToParagraphs(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .filter((line) => !isBlankLine(line))
    .map(lineParagraph)
    .join('')
}

// Chapter HTML with plain text added after it as new paragraphs; the HTML already there is
// kept exactly as it was, its marks and blocks included.
export function appendParagraphs(html, text) {
  return String(html ?? '') + textToParagraphs(text)
}

// The paragraphs a reader sees, without markup: HTML by its blocks and breaks, plain text by
// its lines; empty paragraphs are left out.
export function textParagraphs(text) {
  const plain = isMarkup(text) ? htmlToPlainText(text) : String(text ?? '')
  return plain.split(/\r?\n/).filter((line) => line.trim() !== '')
}

// Chapter HTML as a tree to draw, built from an inert parse like the rest of this file: only
// the editor's own blocks and marks come out, as plain objects, and no attribute of the stored
// HTML reaches the page except a text colour and an ordered list's first number.
//   block:  { tag: 'p' | 'heading' | 'ul' | 'ol' | 'li' | 'blockquote' | 'pre' | 'hr', level
//             (headings), start (ordered lists), children }
//   inline: a string, { tag: 'br' }, or { tag: 'strong' | 'em' | 's' | 'u' | 'code' | 'link' |
//             'span', color (spans), children }
const TREE_BLOCKS = new Set([...BLOCK_TAGS, 'HR'])
const MARKS = {
  STRONG: 'strong',
  B: 'strong',
  EM: 'em',
  I: 'em',
  S: 's',
  STRIKE: 's',
  DEL: 's',
  U: 'u',
  CODE: 'code',
  A: 'link',
}

// Walks siblings rather than node lists and reads each name and text once: a long chapter has
// tens of thousands of nodes.
function treeInline(nodes, out = []) {
  for (const node of nodes) treeInlineNode(node, out)
  return out
}

function childrenInline(parent, out = []) {
  for (let node = parent.firstChild; node !== null; node = node.nextSibling) treeInlineNode(node, out)
  return out
}

function treeInlineNode(node, out) {
  const type = node.nodeType
  if (type === 3) {
    const text = node.nodeValue
    if (typeof out[out.length - 1] === 'string') out[out.length - 1] += text
    else if (text !== '') out.push(text)
    return
  }
  if (type !== 1) return
  const name = node.nodeName
  if (name === 'BR') out.push({ tag: 'br' })
  else if (MARKS[name]) out.push({ tag: MARKS[name], children: childrenInline(node) })
  else if (name === 'SPAN' && node.style?.color)
    out.push({ tag: 'span', color: node.style.color, children: childrenInline(node) })
  else childrenInline(node, out)
}

const hasBlocks = (node) => [...node.children].some((child) => TREE_BLOCKS.has(child.nodeName))

function treeBlock(node) {
  const name = node.nodeName
  if (HEADINGS.has(name)) return [{ tag: 'heading', level: Number(name[1]), children: childrenInline(node) }]
  if (name === 'HR') return [{ tag: 'hr' }]
  if (name === 'PRE') return [{ tag: 'pre', children: childrenInline(node) }]
  if (name === 'UL' || name === 'LI' || name === 'BLOCKQUOTE') return [{ tag: name.toLowerCase(), children: treeBlocks(node) }]
  if (name === 'OL') {
    const start = Number.parseInt(node.getAttribute('start') ?? '', 10)
    return [{ tag: 'ol', ...(Number.isFinite(start) && start !== 1 ? { start } : {}), children: treeBlocks(node) }]
  }
  // A div around blocks only groups them; any other div or p is a paragraph.
  if (name === 'DIV' && hasBlocks(node)) return treeBlocks(node)
  return [{ tag: 'p', children: childrenInline(node) }]
}

// Loose inline content between blocks reads as a paragraph of its own when it holds any text;
// empty paragraphs the editor wrote stay, as the editor shows them.
const treeText = (nodes) =>
  nodes.map((n) => (typeof n === 'string' ? n : n.children ? treeText(n.children) : '')).join('')

export function treeBlocks(parent) {
  const blocks = []
  let loose = []
  const flush = () => {
    if (loose.length === 0) return
    const children = treeInline(loose)
    if (treeText(children).trim() !== '') blocks.push({ tag: 'p', children })
    loose = []
  }
  for (let node = parent.firstChild; node !== null; node = node.nextSibling) {
    if (node.nodeType === 1 && TREE_BLOCKS.has(node.nodeName)) {
      flush()
      for (const block of treeBlock(node)) blocks.push(block)
    } else loose.push(node)
  }
  flush()
  return blocks
}

export function htmlTree(html) {
  if (!html) return []
  return treeBlocks(parseInert(html).body)
}
