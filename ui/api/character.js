// Characters, their states, relationships, aliases, presence logs and arc snapshots.
import { invoke } from './bridge'
import { withoutAbsent } from './args'
import { toCharacterViewModel } from '../utils/characterViewModel'

// The native records as they are, for the save pipeline, which reads them by name and id.
function getCharacterRecords(bookId) {
  return invoke('get_characters', { bookId })
}

async function getCharacters(bookId) {
  const records = await getCharacterRecords(bookId)
  return (records ?? []).map((record) => toCharacterViewModel(record))
}

function createCharacter({ bookId, name, roleType, importance }) {
  return invoke('create_character', { bookId, name, roleType, importance })
}

function getCharacterState(characterId) {
  return invoke('get_character_state', { characterId })
}

async function saveCharacterState(state) {
  await invoke('save_character_state', {
    request: withoutAbsent({
      character_id: state.characterId,
      book_id: state.bookId,
      physical_state: state.physicalState,
      mental_state: state.mentalState,
      motivation: state.motivation,
      last_location: state.lastLocation,
      source_chapter_id: state.sourceChapterId,
      source_chapter_index: state.sourceChapterIndex,
    }),
  })
}

function getCharacterRelationships(characterId) {
  return invoke('get_character_relationships', { fromCharacterId: characterId })
}

// Both queries run together; either failing fails the whole bundle.
async function loadCharacterDisplayData(characterId, character) {
  const [state, relationships] = await Promise.all([
    getCharacterState(characterId),
    getCharacterRelationships(characterId),
  ])
  const bundle = { character, relationships: relationships ?? [] }
  if (state !== null && state !== undefined) bundle.state = state
  return bundle
}

function createCharacterRelationship(relationship) {
  return invoke('create_character_relationship', {
    request: withoutAbsent({
      book_id: relationship.bookId,
      from_character_id: relationship.fromCharacterId,
      to_character_id: relationship.toCharacterId,
      relation_type: relationship.relationType,
      trust_level: relationship.trustLevel,
      description: relationship.description,
      source_chapter_id: relationship.sourceChapterId,
      source_chapter_index: relationship.sourceChapterIndex,
    }),
  })
}

function createCharacterAlias(alias) {
  return invoke('create_character_alias', {
    request: withoutAbsent({
      book_id: alias.bookId,
      character_id: alias.characterId,
      alias: alias.alias,
      alias_type: alias.aliasType,
    }),
  })
}

function createPresenceLog(log) {
  return invoke('create_presence_log', {
    request: withoutAbsent({
      book_id: log.bookId,
      character_id: log.characterId,
      chapter_id: log.chapterId,
      chapter_index: log.chapterIndex,
      presence_type: log.presenceType,
      action_summary: log.actionSummary,
      location: log.location,
      target_character_id: log.targetCharacterId,
    }),
  })
}

// Clears the presence records of one chapter (its id as text), before a save writes them anew.
async function deleteChapterPresenceLogs(bookId, chapterId) {
  await invoke('delete_chapter_presence_logs', { bookId, chapterId: String(chapterId) })
}

function getLatestArcSnapshot(characterId) {
  return invoke('get_latest_arc_snapshot', { characterId })
}

export const characterApi = {
  getCharacterRecords,
  getCharacters,
  createCharacter,
  getCharacterState,
  saveCharacterState,
  getCharacterRelationships,
  loadCharacterDisplayData,
  createCharacterRelationship,
  createCharacterAlias,
  createPresenceLog,
  deleteChapterPresenceLogs,
  getLatestArcSnapshot,
}
