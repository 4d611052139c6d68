import { isMarkup } from '../../services/htmlText'

// What the HTML reader would change in the editor's own HTML of paragraphs of lines: whitespace
// it folds (a line feed in the markup too), entities and tags, and the characters HTML itself
// rewrites.
const READ_AS_HTML_IN_MARKUP = /[ \t\r\n\f\0&<]/

// Paragraphs of lines, one after another with nothing between them: the editor's own HTML of
// a chapter written with Enter as a line break, and a chapter pasted or stored a paragraph a
// line.
const PARAGRAPH_OPEN = '<p>'
const PARAGRAPH_CLOSE = '</p>'
const LINE_BREAK = '<br>'

// The paragraphs, each as its lines, of `text`: plain text is one paragraph of its lines, every
// character kept (it is text, never HTML: the writing screen draws its spaces and tabs, and
// reading it as HTML would fold them); markup only when it is paragraphs of lines with nothing
// the HTML reader would fold, decode or rewrite, else null. Read by splitting, not by a
// pattern over the whole text: a long chapter holds thousands of paragraphs.
function plainParagraphs(text) {
  if (!isMarkup(text)) return [text.split('\n')]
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

// The editor's starting document for `value`: plain text, and HTML that is paragraphs of lines,
// are built straight into it (a long chapter is not parsed as HTML, and can be loaded in
// parts); any other HTML goes as it is, to the editor's HTML reader.
export function editorContent(value) {
  const text = value == null ? '' : String(value)
  const paragraphs = text ? plainParagraphs(text) : null
  if (!paragraphs) return text
  return { type: 'doc', content: paragraphs.map((lines) => ({ type: 'paragraph', content: lineContent(lines) })) }
}
