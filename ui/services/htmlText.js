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

// Whether a text carries the editor's markup (the chapter editor stores HTML; generated text
// and the AI's replies are plain).
const MARKUP = /<\/?(p|br|div|h[1-6]|li|ul|ol|blockquote|pre|code|strong|em|b|i|u|s|span|mark|hr)\b[^>]*>/i

export function hasMarkup(text) {
  return MARKUP.test(String(text ?? ''))
}

// The paragraphs a reader sees, without markup: HTML by its blocks and breaks, plain text by
// its lines; empty paragraphs are left out.
export function textParagraphs(text) {
  const plain = hasMarkup(text) ? htmlToPlainText(text) : String(text ?? '')
  return plain.split(/\r?\n/).filter((line) => line.trim() !== '')
}
