// A value that looks like HTML (a p, br, div or h1..h6 tag, judged by the tag's first letters
// so that pre counts too) is taken as it is; plain text gets its line feeds as <br>.
const HTML_HINT = /<(p|br|div|h[1-6])/

export function normalizeContent(value) {
  const text = value == null ? '' : String(value)
  if (HTML_HINT.test(text)) return text
  return text.replace(/\n/g, '<br>')
}
