// The book commands.
import { invoke } from './bridge'

export const bookApi = {
  getBooks() {
    return invoke('get_books')
  },

  // Rejects with the command's error: each screen tells its own failure.
  getBookById(id) {
    return invoke('get_book', { id })
  },

  createBook(title, description = null, typeName = null, coverUrl = null) {
    return invoke('create_book', {
      title,
      description: description ?? null,
      coverUrl: coverUrl ?? null,
      typeName: typeName ?? null,
    })
  },

  updateBook(id, title, description = null) {
    return invoke('update_book', { id, title, description: description ?? null })
  },

  deleteBook(id) {
    return invoke('delete_book', { id })
  },
}

export default bookApi
