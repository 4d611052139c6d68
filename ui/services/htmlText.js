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
