// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest'
import { loadWritingContext } from '../services/writingContext'

afterEach(() => vi.restoreAllMocks())

// A story bible answered from plain lists, recording the order of the reads.
function bible(data = {}) {
  const reads = []
  const answer = (name, value) => (...args) => {
    reads.push([name, ...args])
    if (value instanceof Error) return Promise.reject(value.message)
    return Promise.resolve(typeof value === 'function' ? value(...args) : value)
  }
  const api = {
    getBook: answer('getBook', data.book ?? null),
    getWorldviewEntries: answer('getWorldviewEntries', data.entries ?? []),
    getForeshadowing: answer('getForeshadowing', data.threads ?? []),
    getCharacters: answer('getCharacters', data.characters ?? []),
    getQuests: answer('getQuests', data.quests ?? []),
    getCharacterState: answer('getCharacterState', data.state ?? (() => null)),
    getLatestArcSnapshot: answer('getLatestArcSnapshot', data.arc ?? (() => null)),
    getCharacterRelationships: answer('getCharacterRelationships', data.relationships ?? (() => [])),
    getChapters: answer('getChapters', data.chapters ?? []),
  }
  return { api, reads }
}

const character = (id, name, importance, role = 'supporting') => ({ id, name, importance, role })

describe('loading the continuation context', () => {
  it('selects the active characters, relationships, quests, chapters and threads', async () => {
    const characters = [
      character('a', '甲', 5, 'protagonist'),
      character('b', '乙', 4),
      character('c', '丙', 3),
      character('d', '丁', 2),
    ]
    const { api } = bible({
      book: { id: 7, title: '长夜', type_name: '', description: '江湖' },
      entries: [
        { title: '剑', content: '神兵', type: 'item' },
        { title: '城', content: '', type: 'location' },
        { title: '潮', content: 'x', type: 'rule' },
        { title: '?', content: 'y', type: 'faction' },
      ],
      characters,
      state: (id) => (id === 'a' ? { physicalState: '', mentalState: '平静', motivation: null } : null),
      arc: (id) => (id === 'a' ? { growthStage: '觉醒', arcSummary: '', unresolvedConflict: '心魔' } : null),
      relationships: (id) =>
        id === 'a'
          ? [
              { toCharacterId: 'b', relationType: '盟友', trustLevel: 3 },
              { toCharacterId: 'b', relationType: '朋友', trustLevel: 1 },
              { toCharacterId: 'zz', relationType: '敌人', trustLevel: -1 },
              { toCharacterId: 'd', relationType: '师徒', trustLevel: 2 },
            ]
          : [],
      quests: [
        { id: 1, name: 'm-done', status: 'completed', line_type: 'main' },
        { id: 2, name: 'm-skip', status: 'skipped', line_type: 'main' },
        { id: 3, name: 's-new', status: 'not_started', line_type: 'side' },
        { id: 4, name: 's-run', status: 'in_progress', line_type: 'side' },
        { id: 5, name: 'm-new', status: 'not_started', line_type: 'main' },
      ],
      chapters: [1, 2, 3, 4].map((i) => ({ title: 't' + i, chapter_index: i, summary: i === 4 ? '' : 's' + i })),
      threads: [
        { id: 'x1', title: '重要', status: 'active', importance: 5, chapter_index: null, relatedCharacters: '["a","zz"]' },
        { id: 'x2', title: '轻', status: 'active', importance: 4 },
        { id: 'x3', title: '已解', status: 'resolved', importance: 9 },
        { id: 'x4', title: '触发', status: 'triggered', importance: 9, chapter_index: 2, relatedCharacters: 'bad' },
      ],
    })
    const c = await loadWritingContext(api, 7, 1, '想法')
    expect(c.book).toEqual({ id: 7, title: '长夜', typeName: undefined, description: '江湖' })
    expect(c.worldRules.map((r) => r.ruleType)).toEqual(['power_system', 'social', 'natural', 'other'])
    expect(c.recentContext.activeCharacters.map((x) => x.name)).toEqual(['甲', '乙', '丙'])
    expect(c.recentContext.activeCharacters[0]).toMatchObject({
      roleType: 'protagonist',
      state: { mentalState: '平静', physicalState: undefined, motivation: undefined },
      arcSnapshot: { growthStage: '觉醒', arcSummary: '心魔' },
    })
    expect(c.recentContext.activeCharacters[1].state).toBeUndefined()
    expect(c.recentContext.keyRelationships).toEqual([
      { fromName: '甲', toName: '乙', relationType: '盟友', trustLevel: 3 },
      { fromName: '甲', toName: '丁', relationType: '师徒', trustLevel: 2 },
    ])
    expect(c.recentContext.activeQuests.map((q) => q.name)).toEqual(['m-new', 's-run'])
    expect(c.recentContext.recentSummaries).toEqual([
      { title: 't4', chapterIndex: 4, summary: undefined },
      { title: 't3', chapterIndex: 3, summary: 's3' },
      { title: 't2', chapterIndex: 2, summary: 's2' },
    ])
    expect(c.activeForeshadowingThreads.map((t) => [t.title, t.chapterIndex, t.relatedCharacterNames])).toEqual([
      ['重要', 0, ['甲']],
      ['触发', 2, []],
    ])
    expect(c.userInput).toBe('想法')
  })

  it('keeps the first ten important characters and reads relationships of the first five only', async () => {
    const characters = Array.from({ length: 12 }, (_, i) => character('c' + i, 'n' + i, 5))
    const { api, reads } = bible({ characters })
    const c = await loadWritingContext(api, 1, 0, '')
    expect(c.recentContext.activeCharacters).toHaveLength(10)
    const asked = reads.filter(([name]) => name === 'getCharacterRelationships').map(([, id]) => id)
    expect(asked).toEqual(['c0', 'c1', 'c2', 'c3', 'c4'])
  })

  it('falls back on failed side reads but fails when threads, characters or quests fail', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { api } = bible({
      book: new Error('db'),
      entries: new Error('db'),
      chapters: new Error('db'),
      characters: [character('a', '甲', 5)],
      state: new Error('db'),
      arc: new Error('db'),
      relationships: new Error('db'),
    })
    const c = await loadWritingContext(api, 3, 0, '')
    expect(c.book).toEqual({ id: 3, title: '未知书籍' })
    expect(c.worldRules).toEqual([])
    expect(c.recentContext.recentSummaries).toEqual([])
    expect(c.recentContext.keyRelationships).toEqual([])
    expect(c.recentContext.activeCharacters[0]).toMatchObject({ state: undefined, arcSnapshot: undefined })
    const lines = console.error.mock.calls.map(([first]) => first)
    for (const line of ['加载世界规则失败:', '加载角色状态失败:', '加载角色弧线快照失败:', '加载角色关系失败:', '加载章节摘要失败:']) {
      expect(lines).toContain(line)
    }

    for (const failing of ['threads', 'characters', 'quests']) {
      const { api: broken } = bible({ [failing]: new Error('坏了') })
      await expect(loadWritingContext(broken, 1, 0, ''), failing).rejects.toBe('坏了')
    }
  })
})
