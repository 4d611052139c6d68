// Writing statistics of a book.
import { invoke } from './bridge'

function getWritingStats(bookId) {
  return invoke('get_writing_stats', { bookId })
}

// `days` above 0 limits the points to the last that many days; -1 gives all days.
function getWritingSpeedData(bookId, days) {
  return invoke('get_writing_speed_data', { bookId, days })
}

function getCharacterFrequency(bookId, userId) {
  return invoke('get_character_frequency', { bookId, userId })
}

export const statisticsApi = { getWritingStats, getWritingSpeedData, getCharacterFrequency }
