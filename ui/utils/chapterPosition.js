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

// The same place, found without reading the whole book (tens of megabytes for a long one):
// the count, then a search by chapter_index over one-chapter pages in chapter order, then the
// chapters sharing the index one at a time (each page read once: a chapter can be megabytes).
// `readPage(offset, limit)` gives the chapters in that order.
export async function findChapterPosition(readPage, total, chapter) {
  if (!chapter || chapter.id == null || !(total > 0)) return undefined
  const index = Number(chapter.chapter_index) || 0
  const read = new Map()
  const chapterAt = async (offset) => {
    if (!read.has(offset)) read.set(offset, (await readPage(offset, 1))[0])
    return read.get(offset)
  }
  const indexAt = async (offset) => Number((await chapterAt(offset))?.chapter_index) || 0
  let lo = 0
  let hi = total
  while (lo < hi) {
    const mid = Math.floor((lo + hi) / 2)
    if ((await indexAt(mid)) < index) lo = mid + 1
    else hi = mid
  }
  for (let offset = lo; offset < total; offset += 1) {
    const found = await chapterAt(offset)
    if (!found || (Number(found.chapter_index) || 0) !== index) return undefined
    if (Number(found.id) === Number(chapter.id)) return { current: offset + 1, total }
  }
  return undefined
}
