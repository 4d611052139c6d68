// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  SAVE_STEP_LABELS,
  nextChapterIndex,
  resolveThreads,
  runChapterSave,
  timelineDescription,
  utcTimeText,
} from '../services/savePipeline'

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const LAYERS = {
  layer1Tone: '压抑',
  layer1NarrativeStyle: '冷峻',
  layer2UnresolvedThreads: '断剑',
  layer2ArcPhase: '起',
  layer3Location: '渡口',
  layer3Time: '夜',
  layer3EmotionalBaseline: '紧',
  layer3SceneStatus: '对峙',
}

const EXTRACTION = {
  newCharacters: [
    {
      name: '张三',
      roleType: '反派',
      importance: 4,
      aliases: ['老张', '三爷'],
      state: { physicalState: '健康', mentalState: '', motivation: '', lastLocation: '' },
      presenceLog: { presenceType: 'appear', actionSummary: '现身' },
    },
    { name: '路人甲', roleType: '路人', importance: undefined },
  ],
  updatedCharacters: [
    { id: 'u1', name: '林舟', newAliases: ['舟哥'], state: undefined, presenceLog: { presenceType: '', actionSummary: '' } },
  ],
  relationships: [
    { fromCharacterName: '张三', toCharacterName: '林舟', relationType: '敌人', trustLevel: -4, description: '夺剑' },
    { fromCharacterName: '张三', toCharacterName: '无名', relationType: '敌人', trustLevel: 0, description: 'x' },
  ],
  timelineEvents: [
    { eventType: 'time_change', description: '次日', storyTime: '次日清晨' },
    { eventType: 'important_event', description: '现身', storyTime: '' },
  ],
}

// Every dependency records its call in one list; `fail` names those that reject.
function pipelineDeps({ fail = [], stored = { chapter_index: 4 }, detections = [], events = [] } = {}) {
  const calls = []
  let next = 0
  const dep = (name, answer) => (...args) => {
    calls.push([name, ...args])
    if (fail.includes(name)) return Promise.reject(name + ' 失败')
    return Promise.resolve(typeof answer === 'function' ? answer(...args) : answer)
  }
  const deps = {
    analyzeChapterLayers: dep('analyzeChapterLayers', LAYERS),
    generateChapterSummary: dep('generateChapterSummary', '摘'.repeat(60)),
    getChapter: dep('getChapter', stored),
    updateChapter: dep('updateChapter', null),
    createChapter: dep('createChapter', 42),
    createVersionSnapshot: dep('createVersionSnapshot', null),
    saveLayerState: dep('saveLayerState', null),
    createTimelineEvent: dep('createTimelineEvent', null),
    getTimelineEvents: dep('getTimelineEvents', events),
    updateTimelineEvent: dep('updateTimelineEvent', null),
    deleteChapterPresenceLogs: dep('deleteChapterPresenceLogs', null),
    getCharacters: dep('getCharacters', [{ id: 'u1', name: '林舟' }]),
    extractCharacterInfo: dep('extractCharacterInfo', EXTRACTION),
    createCharacter: dep('createCharacter', () => 'new-' + ++next),
    createCharacterAlias: dep('createCharacterAlias', null),
    saveCharacterState: dep('saveCharacterState', null),
    createPresenceLog: dep('createPresenceLog', null),
    createCharacterRelationship: dep('createCharacterRelationship', null),
    detectForeshadowingRecovery: dep('detectForeshadowingRecovery', detections),
    inferWorldview: dep('inferWorldview', { success: true }),
    now: () => new Date(Date.UTC(2026, 0, 2, 3, 4, 5)),
  }
  return { deps, calls }
}

const newText = { bookId: 9, userId: 1, title: '第八章', text: '正文内容', currentChapter: null, chapters: [{ chapter_index: 7 }] }

describe('the save pipeline', () => {
  it('runs the eleven steps in order for generated text and creates the next chapter', async () => {
    const { deps, calls } = pipelineDeps({ detections: [{ foreshadowingId: 3, threadId: 't3', confidence: 9 }] })
    const steps = []
    const out = await runChapterSave(deps, newText, (label, progress) => steps.push([label, progress]))

    expect(steps.map(([l]) => l)).toEqual(SAVE_STEP_LABELS)
    expect(steps.map(([, p]) => p)).toEqual([10, 20, 30, 40, 50, 55, 60, 65, 80, 90, 95])
    expect(out.created).toBe(true)
    expect(out.savedChapter).toEqual({ id: 42, chapter_index: 8 })
    expect(out.chapter).toMatchObject({
      id: 42, book_id: 9, user_id: 1, title: '第八章', word_count: 4, chapter_index: 8, is_read: false,
      created_at: '2026-01-02 03:04:05', updated_at: '2026-01-02 03:04:05',
    })
    expect(out.detections).toEqual([{ foreshadowingId: 3, threadId: 't3', confidence: 9 }])

    const summary = '摘'.repeat(60)
    expect(calls).toEqual([
      ['analyzeChapterLayers', '正文内容', undefined],
      ['generateChapterSummary', '正文内容'],
      ['createChapter', { bookId: 9, title: '第八章', content: '正文内容', chapterIndex: 8 }],
      ['createVersionSnapshot', 42, '保存章节: 第八章'],
      ['saveLayerState', { userId: 1, chapterId: 42, schemaVersion: 1, ...LAYERS }],
      ['createTimelineEvent', 9, { chapterId: 42, chapterIndex: 8, eventType: 'chapter', description: '章节：第八章 - ' + '摘'.repeat(50) + '...' }],
      ['getCharacters', 9],
      ['extractCharacterInfo', '正文内容', [{ id: 'u1', name: '林舟' }]],
      ['createCharacter', { bookId: 9, name: '张三', roleType: 'antagonist', importance: 4 }],
      ['createCharacterAlias', { bookId: 9, characterId: 'new-1', alias: '老张', aliasType: 'nickname' }],
      ['createCharacterAlias', { bookId: 9, characterId: 'new-1', alias: '三爷', aliasType: 'nickname' }],
      ['saveCharacterState', { characterId: 'new-1', bookId: 9, physicalState: '健康', mentalState: '', motivation: '', lastLocation: '', sourceChapterId: '42', sourceChapterIndex: 8 }],
      ['createPresenceLog', { bookId: 9, characterId: 'new-1', chapterId: '42', chapterIndex: 8, presenceType: 'appear', actionSummary: '现身' }],
      ['createCharacter', { bookId: 9, name: '路人甲', roleType: 'minor', importance: 3 }],
      ['createCharacterAlias', { bookId: 9, characterId: 'u1', alias: '舟哥', aliasType: 'nickname' }],
      ['createPresenceLog', { bookId: 9, characterId: 'u1', chapterId: '42', chapterIndex: 8, presenceType: 'act', actionSummary: '' }],
      ['createCharacterRelationship', { bookId: 9, fromCharacterId: 'new-1', toCharacterId: 'u1', relationType: '敌人', trustLevel: -4, description: '夺剑', sourceChapterId: '42', sourceChapterIndex: 8 }],
      ['createTimelineEvent', 9, { chapterId: 42, chapterIndex: 8, eventType: 'time_change', description: '次日', storyTime: '次日清晨' }],
      ['createTimelineEvent', 9, { chapterId: 42, chapterIndex: 8, eventType: 'important_event', description: '现身' }],
      ['detectForeshadowingRecovery', 42, '正文内容'],
      ['inferWorldview', { chapterId: 42, chapterSummary: summary, chapterIndex: 8, userId: 1, bookId: 9 }],
    ])
  })

  it('updates an opened chapter that still exists, with its summary as the previous one', async () => {
    const { deps, calls } = pipelineDeps()
    const current = { id: 5, title: '旧题', summary: '上回', chapter_index: 3 }
    const out = await runChapterSave(deps, { ...newText, title: '新题', currentChapter: current })
    expect(out.created).toBe(false)
    expect(out.savedChapter).toEqual({ id: 5, chapter_index: 4 })
    const names = calls.map(([n]) => n)
    expect(names).not.toContain('createChapter')
    expect(calls.find(([n]) => n === 'analyzeChapterLayers')).toEqual(['analyzeChapterLayers', '正文内容', '上回'])
    expect(calls.find(([n]) => n === 'updateChapter')).toEqual(['updateChapter', { id: 5, title: '新题', content: '正文内容' }])
    expect(calls.find(([n]) => n === 'saveLayerState')[1].previousSceneSummary).toBe('上回')
  })

  it('records a version on every save of a chapter: the one that creates it and each re-save', async () => {
    const { deps, calls } = pipelineDeps({ stored: { id: 42, chapter_index: 8 } })
    const first = await runChapterSave(deps, newText)
    expect(first.created).toBe(true)
    let current = first.chapter
    for (const title of ['第八章 改', '第八章 再改']) {
      const again = await runChapterSave(deps, { ...newText, title, currentChapter: current })
      expect(again.created).toBe(false)
      current = again.chapter
    }
    const versions = calls.filter(([n]) => n === 'createVersionSnapshot')
    expect(versions).toEqual([
      ['createVersionSnapshot', 42, '保存章节: 第八章'],
      ['createVersionSnapshot', 42, '保存章节: 第八章 改'],
      ['createVersionSnapshot', 42, '保存章节: 第八章 再改'],
    ])
    // Each version follows the write it records.
    const order = calls.map(([n]) => n).filter((n) => /Chapter$|VersionSnapshot/.test(n) && n !== 'getChapter')
    expect(order).toEqual([
      'createChapter', 'createVersionSnapshot',
      'updateChapter', 'createVersionSnapshot',
      'updateChapter', 'createVersionSnapshot',
    ])
  })

  it('saving an opened chapter again rewrites its own event, replaces its presence and adds no event it has', async () => {
    const events = [
      { id: 11, chapterId: 5, eventType: 'chapter', description: '章节：旧题 - 旧摘要' },
      { id: 12, chapterId: 5, eventType: 'time_change', description: '次日' },
      { id: 13, chapterId: 6, eventType: 'important_event', description: '现身' },
      { id: 14, chapterId: 6, eventType: 'chapter', description: '别章' },
    ]
    const { deps, calls } = pipelineDeps({ events })
    const current = { id: 5, title: '旧题', summary: '上回', chapter_index: 4 }
    await runChapterSave(deps, { ...newText, title: '新题', currentChapter: current })
    const writes = calls.filter(([n]) => /Timeline|Presence|extractCharacterInfo/.test(n))
    expect(writes).toEqual([
      ['getTimelineEvents', 9],
      ['updateTimelineEvent', 11, { description: '章节：新题 - ' + '摘'.repeat(50) + '...' }],
      ['extractCharacterInfo', '正文内容', [{ id: 'u1', name: '林舟' }]],
      ['deleteChapterPresenceLogs', 9, '5'],
      ['createPresenceLog', expect.objectContaining({ characterId: 'new-1', chapterId: '5' })],
      ['createPresenceLog', expect.objectContaining({ characterId: 'u1', chapterId: '5' })],
      ['getTimelineEvents', 9],
      ['createTimelineEvent', 9, { chapterId: 5, chapterIndex: 4, eventType: 'important_event', description: '现身' }],
    ])
  })

  it('writes no presence on top of a chapter\'s records it could not clear', async () => {
    const { deps, calls } = pipelineDeps({ fail: ['deleteChapterPresenceLogs'] })
    await runChapterSave(deps, { ...newText, currentChapter: { id: 5, chapter_index: 4 } })
    const names = calls.map(([n]) => n)
    expect(names).not.toContain('createPresenceLog')
    expect(names).toContain('createCharacterRelationship')
    expect(names.filter((n) => n === 'createTimelineEvent')).toHaveLength(3)
    expect(console.error.mock.calls.map(([f]) => f)).toContain('清除出场日志失败:')
  })

  it('creates a chapter when the opened one is gone', async () => {
    const { deps, calls } = pipelineDeps({ stored: null })
    const out = await runChapterSave(deps, { ...newText, chapters: [], currentChapter: { id: 5, chapter_index: 2 } })
    expect(out.savedChapter).toEqual({ id: 42, chapter_index: 1 })
    expect(calls.map(([n]) => n)).not.toContain('updateChapter')
  })

  it('stops at the chapter write when the opened chapter cannot be read, creating nothing', async () => {
    // The bridge rejects with the command's bare text; the writer is told that text.
    const { deps, calls } = pipelineDeps()
    deps.getChapter = (id) => {
      calls.push(['getChapter', id])
      return Promise.reject('查询章节失败: database is locked')
    }
    const steps = []
    const saving = runChapterSave(deps, { ...newText, currentChapter: { id: 5, chapter_index: 2 } }, (l) => steps.push(l))
    await expect(saving).rejects.toThrow(new Error('查询章节失败: database is locked'))
    expect(calls.map(([n]) => n)).toEqual(['analyzeChapterLayers', 'generateChapterSummary', 'getChapter'])
    expect(steps.at(-1)).toBe('保存章节')
  })

  it('stops before writing anything when step 2, 4 or 5 fails', async () => {
    for (const failing of ['analyzeChapterLayers', 'generateChapterSummary', 'createChapter']) {
      const { deps, calls } = pipelineDeps({ fail: [failing] })
      const steps = []
      await expect(runChapterSave(deps, newText, (l) => steps.push(l))).rejects.toBe(failing + ' 失败')
      expect(calls.at(-1)[0], failing).toBe(failing)
      expect(steps.at(-1)).toBe({ analyzeChapterLayers: 'AI分析内容', generateChapterSummary: '生成章节摘要', createChapter: '保存章节' }[failing])
    }
  })

  it('goes on past every later failure', async () => {
    const { deps, calls } = pipelineDeps({
      fail: ['createVersionSnapshot', 'saveLayerState', 'createTimelineEvent', 'createCharacterAlias', 'createPresenceLog', 'createCharacterRelationship', 'detectForeshadowingRecovery', 'inferWorldview'],
    })
    const out = await runChapterSave(deps, newText)
    expect(out.detections).toEqual([])
    expect(calls.at(-1)[0]).toBe('inferWorldview')
    const logged = console.error.mock.calls.map(([first]) => first)
    for (const line of ['创建版本快照失败:', '保存LayerState失败:', '创建时间线事件失败:', '创建别名失败: 老张', '创建出场日志失败: 张三', '创建关系失败: 张三 -> 林舟', '创建时间线事件失败: 次日', '伏笔回收检测失败:', '世界观推断失败:']) {
      expect(logged).toContain(line)
    }
  })

  it('ends the character step where a character or its state cannot be written', async () => {
    for (const failing of ['extractCharacterInfo', 'createCharacter', 'saveCharacterState']) {
      const { deps, calls } = pipelineDeps({ fail: [failing] })
      await runChapterSave(deps, newText)
      const names = calls.map(([n]) => n)
      expect(names.slice(names.indexOf(failing) + 1), failing).toEqual(['detectForeshadowingRecovery', 'inferWorldview'])
      expect(console.error.mock.calls.map(([f]) => f)).toContain('角色提取失败:')
    }
  })
})

describe('the pipeline helpers', () => {
  it('cuts the timeline summary at 50, indexes after the last chapter and writes UTC text', () => {
    expect(timelineDescription('题', '短')).toBe('章节：题 - 短')
    expect(timelineDescription('题', '摘'.repeat(50))).toBe('章节：题 - ' + '摘'.repeat(50))
    expect(nextChapterIndex([])).toBe(1)
    expect(nextChapterIndex([{ chapter_index: 2 }, {}])).toBe(1)
    expect(nextChapterIndex([{ chapter_index: 1 }, { chapter_index: 7 }])).toBe(8)
    expect(utcTimeText(new Date(Date.UTC(2026, 11, 31, 23, 59, 58)))).toBe('2026-12-31 23:59:58')
  })

  it('resolves chosen threads by their text id at the saved chapter, past failures', async () => {
    const update = vi.fn(({ foreshadowingId: id }) => (id === 'bad' ? Promise.reject('x') : Promise.resolve()))
    await resolveThreads(update, [{ foreshadowingId: 1, threadId: 'bad' }, { foreshadowingId: 2 }, { foreshadowingId: 3, threadId: 't3' }], { id: 42, chapter_index: 8 })
    expect(update.mock.calls).toEqual([
      [{ foreshadowingId: 'bad', chapterId: 42, chapterIndex: 8, note: null }],
      [{ foreshadowingId: 't3', chapterId: 42, chapterIndex: 8, note: null }],
    ])
    expect(console.error.mock.calls.map(([f]) => f)).toEqual(['解决伏笔失败: 1', '解决伏笔失败: 2'])
  })
})
