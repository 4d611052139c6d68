import { isMarkup } from '../../services/htmlText'

// For tests, which read a value as the editor would: a value that looks like HTML is taken as
// it is; plain text gets its line feeds as <br>.
export function normalizeContent(value) {
  const text = value == null ? '' : String(value)
  if (isMarkup(text)) return text
  return text.replace(/\n/g, '<br>')
}

// What the HTML reader would change in plain text: whitespace it folds, entities and tags,
// and the characters HTML itself rewrites.
const READ_AS_HTML = /[ \t\r\f\0&<]/

// Paragraphs of lines, one after another with nothing between them: the editor's own HTML of
// a chapter written with Enter as a line break, and a chapter pasted or stored a paragraph a
// line. Within the markup a line feed is whitespace the reader folds too.
const PARAGRAPH_OPEN = '<p>'
const PARAGRAPH_CLOSE = '</p>'
const LINE_BREAK = '<br>'
const READ_AS_HTML_IN_MARKUP = /[ \t\r\n\f\0&<]/

// The paragraphs, each as its lines, when the HTML reader would give exactly these of `text`,
// else null: plain text (one paragraph), or paragraphs of lines, with nothing in either that
// the reader would fold, decode or rewrite. Read by splitting, not by a pattern over the
// whole text: a long chapter holds thousands of paragraphs.
function plainParagraphs(text) {
  if (!isMarkup(text)) return READ_AS_HTML.test(text) ? null : [text.split('\n')]
  if (!text.startsWith(PARAGRAPH_OPEN) || !text.endsWith(PARAGRAPH_CLOSE)) return null
  const paragraphs = text.slice(PARAGRAPH_OPEN.length, -PARAGRAPH_CLOSE.length).split(PARAGRAPH_CLOSE + PARAGRAPH_OPEN)
  for (let i = 0; i < paragraphs.length; i += 1) {
    const lines = paragraphs[i].split(LINE_BREAK)
    if (lines.some((line) => READ_AS_HTML_IN_MARKUP.test(line))) return null
    paragraphs[i] = lines
  }
  return paragraphs
}

// The children of the paragraph of `lines`, as the editor's JSON: the HTML reader's own, a
// line break between two lines and no text node for an empty line.
function lineContent(lines) {
  const content = []
  lines.forEach((line, i) => {
    if (i > 0) content.push({ type: 'hardBreak' })
    if (line) content.push({ type: 'text', text: line })
  })
  return content
}

// The editor's starting document for `value`: text that is paragraphs of lines is built
// straight into it (a long chapter is not parsed as HTML, and can be loaded in parts); anything
// else goes as its HTML.
export function editorContent(value) {
  const text = value == null ? '' : String(value)
  const paragraphs = text ? plainParagraphs(text) : null
  if (!paragraphs) return normalizeContent(text)
  return { type: 'doc', content: paragraphs.map((lines) => ({ type: 'paragraph', content: lineContent(lines) })) }
}
