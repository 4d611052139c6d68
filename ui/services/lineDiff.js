// The line comparison of the AI edit screen: the shortest edit script between two texts cut
// into lines (each keeping its "\n" or "\r\n"), as runs of unchanged, removed and added lines.
import { diffLines } from 'diff'
import { textParagraphs } from './htmlText'

// For tests: the diff is checked on its own, without a screen.
export function lineDiffParts(original, modified) {
  return diffLines(original ?? '', modified ?? '').map((part) => ({
    kind: part.added ? 'added' : part.removed ? 'removed' : 'unchanged',
    text: part.value,
  }))
}

// The same comparison as a reader sees the texts, paragraph by paragraph: markup (a chapter
// of the editor), blank lines and line endings make no difference; each paragraph is one
// line ending in "\n".
export function readableDiffParts(original, modified) {
  const asLines = (text) => textParagraphs(text).map((p) => p + '\n').join('')
  return lineDiffParts(asLines(original), asLines(modified))
}
