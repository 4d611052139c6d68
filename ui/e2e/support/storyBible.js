// Seeding the story bible of a book through the real handler, for the story-bible screens.
import { invoke, recordCommands } from './app'

export async function seedCharacter(page, bookId, name, { roleType = null, importance = 3, appearance = null, personality = null, background = null } = {}) {
  return invoke(page, 'create_character', { bookId, name, roleType, importance, appearance, personality, background })
}

export async function seedRelationship(page, bookId, from, to, relationType, trustLevel, description = null) {
  return invoke(page, 'create_character_relationship', {
    request: {
      book_id: bookId,
      from_character_id: from,
      to_character_id: to,
      relation_type: relationType,
      trust_level: trustLevel,
      description,
      source_chapter_id: null,
      source_chapter_index: null,
    },
  })
}

export async function seedState(page, bookId, characterId, state) {
  return invoke(page, 'save_character_state', {
    request: {
      character_id: characterId,
      book_id: bookId,
      physical_state: state.physical ?? null,
      mental_state: state.mental ?? null,
      motivation: state.motivation ?? null,
      last_location: state.location ?? null,
      source_chapter_id: null,
      source_chapter_index: null,
    },
  })
}

// Chapters 1..count, each with the given text; answers their ids in order.
export async function seedChapters(page, bookId, count, content = '正文') {
  const ids = []
  for (let i = 1; i <= count; i++) {
    ids.push(Number(await invoke(page, 'create_chapter', { bookId, title: `第${i}章`, content, chapterIndex: i })))
  }
  return ids
}

// Every command the page sends from now on, as { cmd, args }. The page is reloaded so the
// rig's transport is opened again under watch; nothing of the interface's memory survives.
export async function watchCommands(page) {
  const sent = recordCommands(page)
  await page.reload()
  return sent
}
