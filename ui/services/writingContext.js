// Reads what the story bible knows about a book and reduces it to the small context the
// continuation prompt is written from. The reads go through `api` (functions named after the
// page modules' own), so the loader can be run against anything that answers like them.
//
// api: getBook(id), getWorldviewEntries(bookId), getForeshadowing(bookId),
//      getCharacters(bookId) (mapped view models: role, importance), getQuests(bookId),
//      getCharacterState(characterId), getLatestArcSnapshot(characterId),
//      getCharacterRelationships(characterId), getChapters(bookId)

const ACTIVE_IMPORTANCE = 3
const MAX_ACTIVE_CHARACTERS = 10
const RELATIONSHIP_SOURCES = 5
const MAX_RELATIONSHIPS = 5
const MAX_QUESTS = 5
const RECENT_CHAPTERS = 3
const THREAD_IMPORTANCE = 5
const MAX_THREADS = 10

const RULE_TYPE_OF = { item: 'power_system', location: 'social', rule: 'natural' }

function present(value) {
  return value === '' || value === null ? undefined : value
}

async function loadBook(api, bookId) {
  try {
    const book = await api.getBook(bookId)
    if (book) {
      return {
        id: book.id ?? bookId,
        title: book.title ?? '',
        typeName: present(book.type_name),
        description: present(book.description),
      }
    }
  } catch (error) {
    console.error('加载书籍失败:', error)
  }
  return { id: bookId, title: '未知书籍' }
}

async function loadWorldRules(api, bookId) {
  try {
    const entries = (await api.getWorldviewEntries(bookId)) ?? []
    return entries.map((entry) => ({
      name: entry.title,
      description: entry.content,
      ruleType: RULE_TYPE_OF[entry.type] ?? 'other',
    }))
  } catch (error) {
    console.error('加载世界规则失败:', error)
    return []
  }
}

function stateOf(record) {
  if (!record) return undefined
  return {
    physicalState: present(record.physicalState),
    mentalState: present(record.mentalState),
    motivation: present(record.motivation),
    lastLocation: present(record.lastLocation),
  }
}

function arcOf(record) {
  if (!record) return undefined
  return {
    growthStage: present(record.growthStage),
    arcSummary: present(record.arcSummary) ?? present(record.unresolvedConflict),
    unresolvedConflict: present(record.unresolvedConflict),
  }
}

async function loadActiveCharacters(api, important) {
  const out = []
  for (const character of important.slice(0, MAX_ACTIVE_CHARACTERS)) {
    const [state, arc] = await Promise.all([
      Promise.resolve()
        .then(() => api.getCharacterState(character.id))
        .catch((error) => {
          console.error('加载角色状态失败:', error)
          return null
        }),
      Promise.resolve()
        .then(() => api.getLatestArcSnapshot(character.id))
        .catch((error) => {
          console.error('加载角色弧线快照失败:', error)
          return null
        }),
    ])
    out.push({
      id: character.id,
      name: character.name,
      roleType: character.role,
      importance: character.importance,
      state: stateOf(state),
      arcSnapshot: arcOf(arc),
    })
  }
  return out
}

async function loadKeyRelationships(api, important, byId) {
  const found = []
  for (const character of important.slice(0, RELATIONSHIP_SOURCES)) {
    let relationships
    try {
      relationships = (await api.getCharacterRelationships(character.id)) ?? []
    } catch (error) {
      console.error('加载角色关系失败:', error)
      continue
    }
    for (const r of relationships) {
      const target = byId.get(String(r.toCharacterId))
      if (!target) continue
      found.push({
        fromName: character.name,
        toName: target.name,
        relationType: r.relationType,
        trustLevel: r.trustLevel,
      })
    }
  }
  const seen = new Set()
  const distinct = found.filter((r) => {
    const key = JSON.stringify([r.fromName, r.toName])
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
  return distinct.slice(0, MAX_RELATIONSHIPS)
}

function activeQuests(quests) {
  const main = quests.filter(
    (q) => q.line_type === 'main' && q.status !== 'completed' && q.status !== 'skipped',
  )
  const side = quests.filter((q) => q.line_type === 'side' && q.status === 'in_progress')
  return [...main, ...side].slice(0, MAX_QUESTS).map((q) => ({
    id: q.id,
    name: q.name,
    description: q.description,
    status: q.status,
    lineType: q.line_type,
  }))
}

async function loadRecentSummaries(api, bookId) {
  try {
    const chapters = (await api.getChapters(bookId)) ?? []
    return chapters
      .slice(-RECENT_CHAPTERS)
      .reverse()
      .map((c) => ({ title: c.title, chapterIndex: c.chapter_index, summary: present(c.summary) }))
  } catch (error) {
    console.error('加载章节摘要失败:', error)
    return []
  }
}

function relatedIds(value) {
  if (Array.isArray(value)) return value
  if (typeof value !== 'string' || value === '') return []
  try {
    const parsed = JSON.parse(value)
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}

function activeThreads(threads, byId) {
  return threads
    .filter(
      (t) => (t.status === 'active' || t.status === 'triggered') && t.importance >= THREAD_IMPORTANCE,
    )
    .slice(0, MAX_THREADS)
    .map((t) => ({
      id: t.id,
      title: t.title,
      description: t.description,
      threadType: t.threadType,
      importance: t.importance,
      chapterIndex: t.chapter_index ?? 0,
      relatedCharacterNames: relatedIds(t.relatedCharacters)
        .map((id) => byId.get(String(id))?.name)
        .filter((name) => name !== undefined),
      triggerConditions: t.triggerConditions,
      resolutionHints: t.resolutionHints,
    }))
}

// Fails only when the threads, the characters or the quests cannot be read; every other read
// falls back to nothing.
export async function loadWritingContext(api, bookId, userId, userInput) {
  const book = await loadBook(api, bookId)
  const [worldRules, threads, characters, quests] = await Promise.all([
    loadWorldRules(api, bookId),
    api.getForeshadowing(bookId),
    api.getCharacters(bookId),
    api.getQuests(bookId),
  ])
  const byId = new Map((characters ?? []).map((c) => [String(c.id), c]))
  const important = (characters ?? []).filter((c) => c.importance >= ACTIVE_IMPORTANCE)
  const [activeCharacters, keyRelationships, recentSummaries] = await Promise.all([
    loadActiveCharacters(api, important),
    loadKeyRelationships(api, important, byId),
    loadRecentSummaries(api, bookId),
  ])
  return {
    book,
    worldRules,
    recentContext: {
      activeCharacters,
      keyRelationships,
      activeQuests: activeQuests(quests ?? []),
      recentSummaries,
    },
    activeForeshadowingThreads: activeThreads(threads ?? [], byId),
    userInput: userInput ?? '',
    userId,
  }
}
