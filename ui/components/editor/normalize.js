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

// The editor's starting document for `value`: plain text that reads the same as its HTML is
// built straight into the paragraph of lines the HTML gives, in groups when long (a long
// chapter is not turned into HTML and parsed back); anything else goes as its HTML.
export function editorContent(value) {
  const text = value == null ? '' : String(value)
  if (!text || isMarkup(text) || READ_AS_HTML.test(text)) return normalizeContent(text)
  return { type: 'doc', content: lineParagraphs(text.split('\n')) }
}
