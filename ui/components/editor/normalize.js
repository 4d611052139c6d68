import { isMarkup } from '../../services/htmlText'

// A value that looks like HTML is taken as it is; plain text gets its line feeds as <br>.
export function normalizeContent(value) {
  const text = value == null ? '' : String(value)
  if (isMarkup(text)) return text
  return text.replace(/\n/g, '<br>')
}
