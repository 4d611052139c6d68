// Where a chapter stands among its book's chapters, in chapter order, as the status bar's
// "第 N / M 章" shows it: counted, not read from chapter_index, so that after a deletion N
// still never passes M. None when the chapter is not in the list.
export function chapterPosition(chapters, chapterId) {
  if (chapterId == null) return undefined
  const ordered = [...(chapters ?? [])].sort(
    (a, b) => (Number(a.chapter_index) || 0) - (Number(b.chapter_index) || 0),
  )
  const at = ordered.findIndex((c) => Number(c.id) === Number(chapterId))
  return at < 0 ? undefined : { current: at + 1, total: ordered.length }
}
