// The chapter commands and the chapter list's formatters.
import { invoke } from './bridge'

export { formatDate, formatWordCount } from '../utils/format'

export const chapterApi = {
  getChapters(bookId) {
    return invoke('get_chapters', { bookId })
  },

  // One page of the book's chapters in chapter order, and how many the book holds.
  getChaptersPage(bookId, offset, limit) {
    return invoke('get_chapters_paginated', { bookId, offset, limit })
  },

  getChapterCount(bookId) {
    return invoke('get_chapter_count', { bookId })
  },

  // Rejects with the command's error: each screen tells its own failure.
  getChapter(id) {
    return invoke('get_chapter', { id })
  },

  createChapter(bookId, title, content, chapterIndex) {
    return invoke('create_chapter', { bookId, title, content, chapterIndex })
  },

  updateChapter(id, title, content) {
    return invoke('update_chapter', { id, title, content })
  },

  deleteChapter(id) {
    return invoke('delete_chapter', { id })
  },

  createVersionSnapshot(chapterId, notes) {
    return invoke('create_version_snapshot', { chapterId, notes })
  },

  // The analysed layers of a saved chapter.
  saveLayerState(request) {
    return invoke('save_layer_state', { request })
  },
}

// The number a new chapter of the book takes: one past the highest it holds.
export async function nextChapterIndex(bookId) {
  const chapters = (await chapterApi.getChapters(bookId)) ?? []
  return chapters.reduce((max, c) => Math.max(max, Number(c.chapter_index) || 0), 0) + 1
}

export default chapterApi
