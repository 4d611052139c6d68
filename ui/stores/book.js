// The current book and the hand-overs between the writing screens; memory only.
import { defineStore } from 'pinia'

export const useBookStore = defineStore('book', {
  state: () => ({
    currentBook: null,
    books: [],
    pendingEditChapter: null,
    editResult: null,
    pendingToolFormData: null,
    pendingToolInfo: null,
  }),

  actions: {
    setCurrentBook(book) {
      this.currentBook = book
    },
    setBooks(books) {
      this.books = books
    },
    addBook(book) {
      this.books.push(book)
    },
    removeBook(id) {
      this.books = this.books.filter((book) => book.id !== id)
      if (this.currentBook && this.currentBook.id === id) this.currentBook = null
    },

    // `unsaved` travels only between the writing screen and the AI edit screen: text that
    // left the writing screen unsaved comes back unsaved.
    setPendingEditChapter(chapter) {
      this.pendingEditChapter = chapter
        ? {
            id: chapter.id,
            title: chapter.title,
            content: chapter.content,
            summary: chapter.summary,
            chapter_index: chapter.chapter_index,
            ...(chapter.unsaved === true ? { unsaved: true } : {}),
          }
        : null
    },
    clearPendingEditChapter() {
      this.pendingEditChapter = null
    },

    setEditResult(result) {
      this.editResult = result
        ? { title: result.title, content: result.content, timestamp: Date.now() }
        : null
    },

    setPendingToolData(formData, toolInfo) {
      this.pendingToolFormData = formData
      this.pendingToolInfo = toolInfo
    },
    clearPendingToolData() {
      this.pendingToolFormData = null
      this.pendingToolInfo = null
    },
  },
})
