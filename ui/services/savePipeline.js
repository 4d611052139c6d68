// Saving a chapter of the writing screen: the AI describes and summarises it, the chapter is
// written, then its version, layers, timeline, characters and foreshadowing follow. The steps
// run strictly in order. A failure before the chapter is written stops the save (the caller
// keeps the text); every later failure is logged and the next step runs.
import { roleCodeOf } from './roleWords'

const SAVE_STEPS = [
  ['读取Layer状态', 10],
  ['AI分析内容', 20],
  ['解析分析结果', 30],
  ['生成章节摘要', 40],
  ['保存章节', 50],
  ['创建版本快照', 55],
  ['保存Layer数据', 60],
  ['自动创建时间线事件', 65],
  ['提取角色信息', 80],
  ['检测伏笔回收', 90],
  ['推断世界观', 95],
]
export const SAVE_STEP_LABELS = SAVE_STEPS.map(([label]) => label)

const TIMELINE_SUMMARY_LENGTH = 50

// "%Y-%m-%d %H:%M:%S" in UTC, the native side's time text.
// For tests: checked on its own, without a save.
export function utcTimeText(date) {
  return date.toISOString().slice(0, 19).replace('T', ' ')
}

// For tests: checked on its own, without a save.
export function timelineDescription(title, summary) {
  const text = summary ?? ''
  const cut =
    text.length > TIMELINE_SUMMARY_LENGTH ? text.slice(0, TIMELINE_SUMMARY_LENGTH) + '...' : text
  return '章节：' + title + ' - ' + cut
}

// For tests: checked on its own, without a save.
export function nextChapterIndex(chapters) {
  if (!chapters || chapters.length === 0) return 1
  return (chapters[chapters.length - 1].chapter_index ?? 0) + 1
}

async function logged(label, work) {
  try {
    return await work()
  } catch (error) {
    console.error(label, error)
    return undefined
  }
}

// The chapter's stored row, or null when it is gone. A read that fails says nothing about
// the chapter (a store held by another program fails it): the save stops with the read's own
// text rather than taking the chapter for gone and writing the text into a second one.
async function storedChapter(deps, id) {
  try {
    return await deps.getChapter(id)
  } catch (error) {
    console.error('验证章节 ' + id + ' 失败: ' + error)
    throw error instanceof Error ? error : new Error(String(error))
  }
}

// Step 5: the current chapter is updated while it still exists; otherwise a new one is made
// at the index after the list's last.
async function writeChapter(deps, input, now) {
  const current = input.currentChapter
  if (current?.id != null) {
    const stored = await storedChapter(deps, current.id)
    if (stored) {
      await deps.updateChapter({ id: current.id, title: input.title, content: input.content ?? input.text })
      const chapter = {
        ...current,
        title: input.title,
        content: input.content ?? input.text,
        chapter_index: stored.chapter_index ?? current.chapter_index,
      }
      return { chapter, created: false }
    }
    console.log('章节 ' + current.id + ' 不存在，改为创建新章节')
  }
  const chapterIndex = nextChapterIndex(input.chapters)
  const id = await deps.createChapter({
    bookId: input.bookId,
    title: input.title,
    content: input.content ?? input.text,
    chapterIndex,
  })
  const time = utcTimeText(now)
  const chapter = {
    id,
    book_id: input.bookId,
    user_id: input.userId,
    title: input.title,
    word_count: input.text.length,
    content: input.content ?? input.text,
    summary: undefined,
    is_read: false,
    chapter_index: chapterIndex,
    created_at: time,
    updated_at: time,
    story_time: undefined,
    season: undefined,
  }
  return { chapter, created: true }
}

function hasState(state) {
  return Boolean(
    state && (state.physicalState || state.mentalState || state.motivation || state.lastLocation),
  )
}

// The saved chapter's timeline events as stored, for a chapter saved before: a save again
// tells the same events again.
async function chapterEvents(deps, bookId, chapterId) {
  const events = (await deps.getTimelineEvents(bookId)) ?? []
  return events.filter((e) => e.chapterId === chapterId)
}

const eventKey = (e) => e.eventType + '\n' + e.description

// Step 9: the extraction and its writes, one at a time. A failure of the character list, the
// extraction, a character's creation or its state ends the step where it happens.
// A chapter saved before (`again`) gets its presence records replaced and no timeline event
// it already has; the relation of a pair and a known alias are kept once by the commands.
async function writeExtraction(deps, input, saved, again) {
  const { bookId } = input
  const chapterId = String(saved.id)
  const chapterIndex = saved.chapter_index ?? 0
  const characters = (await deps.getCharacters(bookId)) ?? []
  const idOf = new Map(characters.map((c) => [c.name, String(c.id)]))
  const extraction = await deps.extractCharacterInfo(input.text, characters)
  let presenceCleared = true
  if (again) {
    try {
      await deps.deleteChapterPresenceLogs(bookId, chapterId)
    } catch (error) {
      // Writing on top of the earlier records would count the chapter twice.
      presenceCleared = false
      console.error('清除出场日志失败:', error)
    }
  }

  const writeDetails = async (characterId, name, aliases, state, presence, fallbackPresence) => {
    for (const alias of aliases ?? []) {
      try {
        await deps.createCharacterAlias({ bookId, characterId, alias, aliasType: 'nickname' })
      } catch (error) {
        console.error('创建别名失败: ' + alias, error)
      }
    }
    if (aliases?.length > 0) console.log('创建角色别名：' + aliases.length + '个')
    if (hasState(state)) {
      await deps.saveCharacterState({
        characterId,
        bookId,
        physicalState: state.physicalState,
        mentalState: state.mentalState,
        motivation: state.motivation,
        lastLocation: state.lastLocation,
        sourceChapterId: chapterId,
        sourceChapterIndex: chapterIndex,
      })
    }
    if (presence && presenceCleared) {
      try {
        await deps.createPresenceLog({
          bookId,
          characterId,
          chapterId,
          chapterIndex,
          presenceType: presence.presenceType || fallbackPresence,
          actionSummary: presence.actionSummary || '',
        })
      } catch (error) {
        console.error('创建出场日志失败: ' + name, error)
      }
    }
  }

  for (const c of extraction.newCharacters) {
    const id = await deps.createCharacter({
      bookId,
      name: c.name,
      roleType: roleCodeOf(c.roleType),
      importance: c.importance ?? 3,
    })
    idOf.set(c.name, String(id))
    await writeDetails(String(id), c.name, c.aliases, c.state, c.presenceLog, 'appear')
  }
  console.log('创建新角色：' + extraction.newCharacters.length + '个')

  for (const c of extraction.updatedCharacters) {
    await writeDetails(String(c.id), c.name, c.newAliases, c.state, c.presenceLog, 'act')
  }
  console.log('更新角色：' + extraction.updatedCharacters.length + '个')

  for (const r of extraction.relationships) {
    const from = idOf.get(r.fromCharacterName)
    const to = idOf.get(r.toCharacterName)
    if (from === undefined || to === undefined) continue
    try {
      await deps.createCharacterRelationship({
        bookId,
        fromCharacterId: from,
        toCharacterId: to,
        relationType: r.relationType,
        trustLevel: r.trustLevel,
        description: r.description,
        sourceChapterId: chapterId,
        sourceChapterIndex: chapterIndex,
      })
    } catch (error) {
      console.error('创建关系失败: ' + r.fromCharacterName + ' -> ' + r.toCharacterName, error)
    }
  }
  console.log('创建角色关系：' + extraction.relationships.length + '个')

  const told = new Set(again ? (await chapterEvents(deps, bookId, saved.id)).map(eventKey) : [])
  for (const event of extraction.timelineEvents) {
    if (told.has(eventKey(event))) continue
    const fields = {
      chapterId: saved.id,
      chapterIndex,
      eventType: event.eventType,
      description: event.description,
    }
    if (event.storyTime) fields.storyTime = event.storyTime
    try {
      await deps.createTimelineEvent(bookId, fields)
    } catch (error) {
      console.error('创建时间线事件失败: ' + event.description, error)
    }
  }
  console.log('创建时间线事件：' + extraction.timelineEvents.length + '个')
}

// input: bookId, userId, title, text, currentChapter (or null), chapters (ascending index);
// content, when given, is what the chapter stores (the editor's HTML) and text its plain form
// onStep(label, progress): called as each step begins.
// Resolves with the chapter as saved, whether it was created, the step 4 summary and the
// recovery detections; rejects with the failure of step 2, 4 or 5.
export async function runChapterSave(deps, input, onStep = () => {}) {
  const step = (n) => onStep(SAVE_STEPS[n - 1][0], SAVE_STEPS[n - 1][1])
  const previousSummary = input.currentChapter?.summary || undefined

  step(1)
  step(2)
  const layers = await deps.analyzeChapterLayers(input.text, previousSummary)
  step(3)
  step(4)
  const summary = await deps.generateChapterSummary(input.text)

  step(5)
  const { chapter, created } = await writeChapter(deps, input, deps.now?.() ?? new Date())
  const savedId = chapter.id
  const savedIndex = chapter.chapter_index ?? 0

  step(6)
  await logged('创建版本快照失败:', async () => {
    await deps.createVersionSnapshot(savedId, '保存章节: ' + input.title)
    console.log('版本快照创建成功')
  })

  step(7)
  await logged('保存LayerState失败:', () => {
    const request = {
      userId: input.userId,
      chapterId: savedId,
      schemaVersion: 1,
      layer1Tone: layers.layer1Tone,
      layer1NarrativeStyle: layers.layer1NarrativeStyle,
      layer2UnresolvedThreads: layers.layer2UnresolvedThreads,
      layer2ArcPhase: layers.layer2ArcPhase,
      layer3Location: layers.layer3Location,
      layer3Time: layers.layer3Time,
      layer3EmotionalBaseline: layers.layer3EmotionalBaseline,
      layer3SceneStatus: layers.layer3SceneStatus,
    }
    if (previousSummary !== undefined) request.previousSceneSummary = previousSummary
    return deps.saveLayerState(request)
  })

  step(8)
  await logged('创建时间线事件失败:', async () => {
    const description = timelineDescription(input.title, summary)
    // A chapter has one event of its own; a save again rewrites its description.
    const own = created
      ? undefined
      : (await chapterEvents(deps, input.bookId, savedId)).find((e) => e.eventType === 'chapter')
    if (own) {
      await deps.updateTimelineEvent(own.id, { description })
    } else {
      await deps.createTimelineEvent(input.bookId, {
        chapterId: savedId,
        chapterIndex: savedIndex,
        eventType: 'chapter',
        description,
      })
    }
    console.log('时间线事件创建成功:', description)
  })

  step(9)
  await logged('角色提取失败:', () =>
    writeExtraction(deps, input, { id: savedId, chapter_index: savedIndex }, !created),
  )

  step(10)
  let detections = []
  await logged('伏笔回收检测失败:', async () => {
    const found = await deps.detectForeshadowingRecovery(savedId, input.text)
    if (Array.isArray(found) && found.length > 0) detections = found
  })

  step(11)
  await logged('世界观推断失败:', () =>
    deps.inferWorldview({
      chapterId: savedId,
      chapterSummary: summary,
      chapterIndex: savedIndex,
      userId: input.userId,
      bookId: input.bookId,
    }),
  )

  return { chapter, created, summary, detections, savedChapter: { id: savedId, chapter_index: savedIndex } }
}

// Marks each chosen thread resolved at the saved chapter, one after another; a failure is
// logged and the next one goes on. `chosen` holds detections: their "threadId" is the text id
// the thread commands take ("foreshadowingId" is only a row number).
// resolve({ foreshadowingId, chapterId, chapterIndex, note }) is the page module's resolution.
export async function resolveThreads(resolve, chosen, savedChapter) {
  for (const detection of chosen) {
    try {
      if (!detection.threadId) throw new Error('缺少伏笔 ID')
      await resolve({
        foreshadowingId: detection.threadId,
        chapterId: savedChapter.id,
        chapterIndex: savedChapter.chapter_index ?? 0,
        note: null,
      })
    } catch (error) {
      console.error('解决伏笔失败: ' + detection.foreshadowingId, error)
    }
  }
}
