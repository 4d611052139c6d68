// The writing screen's reads and writes, wired to the page modules: what the continuation
// context loader and the chapter save pipeline take as their dependencies.
import { bookApi } from '../api/book'
import { chapterApi } from '../api/chapter'
import { characterApi } from '../api/character'
import { foreshadowingApi } from '../api/foreshadowing'
import { timelineApi } from '../api/timeline'
import { worldviewApi } from '../api/worldview'
import { writingTool } from '../api/writingTool'
import { analyzeChapterLayers, generateChapterSummary } from './chapterAnalysis'
import { extractCharacterInfo } from './characterExtraction'

export const contextApi = {
  getBook: (id) => bookApi.getBookById(id),
  getWorldviewEntries: worldviewApi.getWorldviewEntries,
  getForeshadowing: foreshadowingApi.getForeshadowing,
  getCharacters: characterApi.getCharacters,
  getQuests: worldviewApi.getQuests,
  getCharacterState: characterApi.getCharacterState,
  getLatestArcSnapshot: characterApi.getLatestArcSnapshot,
  getCharacterRelationships: characterApi.getCharacterRelationships,
  getChapters: chapterApi.getChapters,
}

export const saveDeps = {
  analyzeChapterLayers: (text, previousSummary) =>
    analyzeChapterLayers(writingTool, text, previousSummary),
  generateChapterSummary: (text) => generateChapterSummary(writingTool, text),
  extractCharacterInfo: (text, characters) => extractCharacterInfo(writingTool, text, characters),
  getChapter: chapterApi.getChapter,
  updateChapter: ({ id, title, content }) => chapterApi.updateChapter(id, title, content),
  createChapter: ({ bookId, title, content, chapterIndex }) =>
    chapterApi.createChapter(bookId, title, content, chapterIndex),
  createVersionSnapshot: chapterApi.createVersionSnapshot,
  saveLayerState: chapterApi.saveLayerState,
  createTimelineEvent: timelineApi.createTimelineEvent,
  getTimelineEvents: timelineApi.getTimelineEvents,
  updateTimelineEvent: timelineApi.updateTimelineEvent,
  getCharacters: characterApi.getCharacterRecords,
  createCharacter: characterApi.createCharacter,
  createCharacterAlias: characterApi.createCharacterAlias,
  saveCharacterState: characterApi.saveCharacterState,
  createPresenceLog: characterApi.createPresenceLog,
  deleteChapterPresenceLogs: characterApi.deleteChapterPresenceLogs,
  createCharacterRelationship: characterApi.createCharacterRelationship,
  detectForeshadowingRecovery: foreshadowingApi.detectForeshadowingRecovery,
  inferWorldview: worldviewApi.inferWorldview,
}

export const resolveThread = foreshadowingApi.resolveForeshadowing
