// The world of a book: locations, rules and items, factions, quests, and inference.
import { invoke } from './bridge'

function getQuests(bookId) {
  return invoke('get_quests', { bookId })
}

function getWorldviewEntries(bookId) {
  return invoke('get_worldview_entries', { bookId })
}

function inferWorldview({ chapterId, chapterSummary, chapterIndex, userId, bookId }) {
  return invoke('infer_worldview', { chapterId, chapterSummary, chapterIndex, userId, bookId })
}

function getFactions(bookId) {
  return invoke('get_factions', { bookId })
}

export const worldviewApi = { getQuests, getWorldviewEntries, inferWorldview, getFactions }
