// Chapter HTML as plain text. The HTML is parsed into an inert document (DOMParser runs no
// script and loads nothing), never into a live element.
const BLOCKS = 'p, div, h1, h2, h3, h4, h5, h6, li'

export function htmlToPlainText(html) {
  if (!html) return ''
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')
  const root = doc.body
  for (const br of [...root.querySelectorAll('br')]) br.replaceWith(doc.createTextNode('\n'))
  for (const block of [...root.querySelectorAll(BLOCKS)]) block.after(doc.createTextNode('\n'))
  return (root.textContent ?? '').replace(/\n{3,}/g, '\n\n').trim()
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

const BOLD = new Set(['STRONG', 'B'])
const ITALIC = new Set(['EM', 'I'])

// The runs of an inline stretch as the reader sees them: { text, bold, italic }, line breaks
// as line feeds, neighbours of the same look joined.
function inlineRuns(nodes, look = { bold: false, italic: false }, runs = []) {
  const add = (text) => {
    const last = runs.at(-1)
    if (last && last.bold === look.bold && last.italic === look.italic) last.text += text
    else runs.push({ text, ...look })
  }
  for (const node of nodes) {
    if (node.nodeName === 'BR') add('\n')
    else if (node.nodeType === 3) add(node.nodeValue)
    else if (node.nodeType === 1) {
      const inner = {
        bold: look.bold || BOLD.has(node.nodeName),
        italic: look.italic || ITALIC.has(node.nodeName),
      }
      inlineRuns(node.childNodes, inner, runs)
    }
  }
  return runs.filter((run) => run.text !== '')
}

function inlineBlock(nodes, fields) {
  const runs = inlineRuns(nodes)
  return { ...fields, text: runs.map((run) => run.text).join(''), runs }
}

// The blocks of chapter HTML as the editor lays them out: { kind: 'heading' | 'item' |
// 'paragraph', level (headings), text, runs } with line breaks kept and the runs carrying
// bold and italic. Parsed inert, as above; empty paragraphs stay, as the editor shows them.
export function htmlBlocks(html) {
  if (!html) return []
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')
  const blocks = []
  // `item`: inside a list item, whose paragraphs read as items (the editor wraps them in <p>).
  const walk = (parent, item) => {
    let loose = []
    const flush = () => {
      const block = inlineBlock(loose, { kind: item ? 'item' : 'paragraph' })
      if (block.text.trim() !== '') blocks.push(block)
      loose = []
    }
    for (const node of parent.childNodes) {
      if (node.nodeType !== 1 || !BLOCK_TAGS.has(node.nodeName)) {
        loose.push(node)
        continue
      }
      flush()
      const nested = [...node.children].some((child) => BLOCK_TAGS.has(child.nodeName))
      if (nested) walk(node, item || node.nodeName === 'LI')
      else if (HEADINGS.has(node.nodeName))
        blocks.push(inlineBlock(node.childNodes, { kind: 'heading', level: Number(node.nodeName[1]) }))
      else
        blocks.push(
          inlineBlock(node.childNodes, { kind: item || node.nodeName === 'LI' ? 'item' : 'paragraph' }),
        )
    }
    flush()
  }
  walk(doc.body, false)
  return blocks
}

function escapeText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

// Plain text as editor paragraphs: one paragraph per non-blank line.
function textToParagraphs(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .filter((line) => line.trim() !== '')
    .map((line) => `<p>${escapeText(line)}</p>`)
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

function treeInline(nodes, out = []) {
  for (const node of nodes) {
    if (node.nodeType === 3) {
      if (typeof out.at(-1) === 'string') out[out.length - 1] += node.nodeValue
      else if (node.nodeValue !== '') out.push(node.nodeValue)
    } else if (node.nodeType !== 1) continue
    else if (node.nodeName === 'BR') out.push({ tag: 'br' })
    else if (MARKS[node.nodeName]) out.push({ tag: MARKS[node.nodeName], children: treeInline(node.childNodes) })
    else if (node.nodeName === 'SPAN' && node.style?.color)
      out.push({ tag: 'span', color: node.style.color, children: treeInline(node.childNodes) })
    else treeInline(node.childNodes, out)
  }
  return out
}

const hasBlocks = (node) => [...node.children].some((child) => TREE_BLOCKS.has(child.nodeName))

function treeBlock(node) {
  const name = node.nodeName
  if (HEADINGS.has(name)) return [{ tag: 'heading', level: Number(name[1]), children: treeInline(node.childNodes) }]
  if (name === 'HR') return [{ tag: 'hr' }]
  if (name === 'PRE') return [{ tag: 'pre', children: treeInline(node.childNodes) }]
  if (name === 'UL' || name === 'LI' || name === 'BLOCKQUOTE') return [{ tag: name.toLowerCase(), children: treeBlocks(node) }]
  if (name === 'OL') {
    const start = Number.parseInt(node.getAttribute('start') ?? '', 10)
    return [{ tag: 'ol', ...(Number.isFinite(start) && start !== 1 ? { start } : {}), children: treeBlocks(node) }]
  }
  // A div around blocks only groups them; any other div or p is a paragraph.
  if (name === 'DIV' && hasBlocks(node)) return treeBlocks(node)
  return [{ tag: 'p', children: treeInline(node.childNodes) }]
}

// Loose inline content between blocks reads as a paragraph of its own when it holds any text;
// empty paragraphs the editor wrote stay, as the editor shows them.
const treeText = (nodes) =>
  nodes.map((n) => (typeof n === 'string' ? n : n.children ? treeText(n.children) : '')).join('')

function treeBlocks(parent) {
  const blocks = []
  let loose = []
  const flush = () => {
    const children = treeInline(loose)
    if (treeText(children).trim() !== '') blocks.push({ tag: 'p', children })
    loose = []
  }
  for (const node of parent.childNodes) {
    if (node.nodeType === 1 && TREE_BLOCKS.has(node.nodeName)) {
      flush()
      blocks.push(...treeBlock(node))
    } else loose.push(node)
  }
  flush()
  return blocks
}

export function htmlTree(html) {
  if (!html) return []
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')
  return treeBlocks(doc.body)
}
