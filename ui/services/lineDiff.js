// The line comparison of the AI edit screen: the shortest edit script between two texts cut
// into lines (each keeping its "\n" or "\r\n"), as runs of unchanged, removed and added lines.
import { diffLines } from 'diff'

export function lineDiffParts(original, modified) {
  return diffLines(original ?? '', modified ?? '').map((part) => ({
    kind: part.added ? 'added' : part.removed ? 'removed' : 'unchanged',
    text: part.value,
  }))
}
