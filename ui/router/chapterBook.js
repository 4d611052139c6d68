// The chapter screen's book, asked for before the screen is shown when another book (or none)
// is current. Asked from the screen, its answer waited for the screen's first render before
// the chapter could be asked for; asked here, the chapter is asked for as the screen starts.
// Nothing is decided here: without a book (none, or a failure) the screen asks itself and
// tells the writer as it always does.
import { getActivePinia } from 'pinia'
import { bookApi } from '../api/book'
import { useBookStore } from '../stores/book'

export async function loadChapterBook(to) {
  const pinia = getActivePinia()
  const id = Number(to.params.bookId)
  if (!pinia || !Number.isInteger(id)) return true
  const store = useBookStore(pinia)
  const before = store.currentBook
  if (before?.id === id) return true
  try {
    const book = await bookApi.getBookById(id)
    // A book chosen meanwhile (another navigation won) stays.
    if (book && store.currentBook === before) store.setCurrentBook(book)
  } catch {
    // The screen asks again and reports it.
  }
  return true
}
