import { isMarkup } from '../../services/htmlText'
import { lineParagraphs } from './lineGroups'

// A value that looks like HTML is taken as it is; plain text gets its line feeds as <br>.
export function normalizeContent(value) {
  const text = value == null ? '' : String(value)
  if (isMarkup(text)) return text
  return text.replace(/\n/g, '<br>')
}

// What the HTML reader would change in plain text: whitespace it folds, entities and tags,
// and the characters HTML itself rewrites.
const READ_AS_HTML = /[ \t\r\f\0&<]/

// The editor's own HTML of one paragraph of lines; its text is the first group.
const LINE_PARAGRAPH = /^<p>([^<\n]*(?:<br>[^<\n]*)*)<\/p>$/
const LINE_BREAK = '<br>'

// The lines of `text` when the HTML reader would give exactly one paragraph of them, else null:
// plain text, or the paragraph of lines the editor itself writes, with nothing in either that
// the reader would fold, decode or rewrite.
function plainLines(text) {
  if (!isMarkup(text)) return READ_AS_HTML.test(text) ? null : text.split('\n')
  const inner = LINE_PARAGRAPH.exec(text)?.[1]
  if (inner === undefined || READ_AS_HTML.test(inner.replaceAll(LINE_BREAK, ''))) return null
  return inner.split(LINE_BREAK)
}

// The editor's starting document for `value`: text that is one paragraph of lines is built
// straight into it, in groups when long (a long chapter is not parsed as HTML, nor laid out
// whole before it is grouped); anything else goes as its HTML.
export function editorContent(value) {
  const text = value == null ? '' : String(value)
  const lines = text ? plainLines(text) : null
  if (!lines) return normalizeContent(text)
  return { type: 'doc', content: lineParagraphs(lines) }
}
