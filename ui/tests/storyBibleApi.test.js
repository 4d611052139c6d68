import { afterEach, describe, expect, it } from 'vitest'
import { installFakeShell, removeFakeShell } from './fakeShell'
import { characterApi } from '../api/character'
import { toCharacterViewModel } from '../utils/characterViewModel'
import { foreshadowingApi, rankRecoveryUrgency } from '../api/foreshadowing'
import { timelineApi } from '../api/timeline'
import { worldviewApi } from '../api/worldview'

afterEach(() => removeFakeShell())

const NOW = () => '2026-01-01T00:00:00.000Z'

describe('CharacterViewModel', () => {
  it.each([
    ['importance 0', { importance: 0 }, { importance: 3 }],
    ['no importance', {}, { importance: 3 }],
    ['importance 4', { importance: 4 }, { importance: 4 }],
    ['isActive false', { isActive: false }, { isAlive: false }],
    ['isActive 0', { isActive: 0 }, { isAlive: false }],
    ['isActive null', { isActive: null }, { isAlive: true }],
    ['no isActive', {}, { isAlive: true }],
    ['a Chinese role word', { role: '主角' }, { role: 'supporting' }],
    ['a known role', { role: 'antagonist' }, { role: 'antagonist' }],
    ['an unknown gender', { gender: 'x' }, { gender: 'unknown' }],
  ])('%s', (_, record, expected) => {
    expect(toCharacterViewModel({ id: 'c', name: '甲', ...record }, NOW)).toMatchObject(expected)
  })

  it('leaves empty profile texts out and fills times and lists', () => {
    const model = toCharacterViewModel(
      { id: 'c1', name: '林', appearance: '', personality: '沉稳', background: null, createdAt: '2025-05-01 10:00:00', age: '17' },
      NOW,
    )
    expect(model).toEqual({
      id: 'c1',
      name: '林',
      role: 'supporting',
      gender: 'unknown',
      importance: 3,
      isAlive: true,
      personality: '沉稳',
      createdAt: '2025-05-01 10:00:00',
      updatedAt: NOW(),
      tags: [],
      relations: [],
      age: 17,
    })
  })
})

describe('characterApi', () => {
  it('maps the characters in the command\'s order', async () => {
    const { calls } = installFakeShell({
      get_characters: () => [
        { id: 'b', name: '乙', importance: 5 },
        { id: 'a', name: '甲', importance: 0 },
      ],
    })
    const list = await characterApi.getCharacters(7)
    expect(list.map((c) => [c.id, c.importance])).toEqual([['b', 5], ['a', 3]])
    expect(calls).toEqual([{ cmd: 'get_characters', args: { bookId: 7 } }])
  })

  it('sends a state under "request" with snake_case keys, absent members left out', async () => {
    const { calls } = installFakeShell({ save_character_state: () => null })
    await characterApi.saveCharacterState({ characterId: 'c', bookId: 3, mentalState: '焦虑', motivation: null })
    expect(calls[0].args).toEqual({
      request: { character_id: 'c', book_id: 3, mental_state: '焦虑', motivation: null },
    })
  })

  it('bundles state and relationships; a null state becomes absent; either failing fails all', async () => {
    installFakeShell({ get_character_state: () => null, get_character_relationships: () => [{ id: 'r' }] })
    const bundle = await characterApi.loadCharacterDisplayData('c', { id: 'c' })
    expect(bundle).toEqual({ character: { id: 'c' }, relationships: [{ id: 'r' }] })
    expect('state' in bundle).toBe(false)

    installFakeShell({
      get_character_state: () => ({ characterId: 'c' }),
      get_character_relationships: () => {
        throw '查询关系失败: x'
      },
    })
    await expect(characterApi.loadCharacterDisplayData('c', { id: 'c' })).rejects.toBe('查询关系失败: x')
  })

  it('asks for relationships by their source character', async () => {
    const { calls } = installFakeShell({ get_character_relationships: () => [] })
    await characterApi.getCharacterRelationships('c9')
    expect(calls[0]).toEqual({ cmd: 'get_character_relationships', args: { fromCharacterId: 'c9' } })
  })
})

describe('foreshadowingApi', () => {
  it('sends related characters as JSON text: [] for an empty list, null for none', async () => {
    const { calls } = installFakeShell({ create_foreshadowing: () => null, update_foreshadowing: () => null })
    await foreshadowingApi.createForeshadowing(2, { title: 't', threadType: 'plot', status: 'active', importance: 5, relatedCharacters: [] })
    await foreshadowingApi.createForeshadowing(2, { title: 't', threadType: 'plot', status: 'active', importance: 5 })
    await foreshadowingApi.updateForeshadowing('f1', { title: 'u', relatedCharacters: ['a', 'b'] })
    expect(calls.map((c) => c.args.relatedCharacters)).toEqual(['[]', null, '["a","b"]'])
    expect(calls[2].args).toEqual({ id: 'f1', title: 'u', relatedCharacters: '["a","b"]' })
  })

  it('resolves through the update command with the chosen chapter, keeping a note after the hints', async () => {
    const { calls } = installFakeShell({ update_foreshadowing: () => null })
    await foreshadowingApi.resolveForeshadowing({ foreshadowingId: 'f', chapterId: 12, chapterIndex: 4, note: ' 真相大白 ', hints: '师父的信' })
    await foreshadowingApi.resolveForeshadowing({ foreshadowingId: 'g', chapterId: 13, chapterIndex: 5 })
    expect(calls).toEqual([
      {
        cmd: 'update_foreshadowing',
        args: { id: 'f', status: 'resolved', resolvedChapterId: 12, resolvedChapterIndex: 4, resolutionHints: '师父的信\n解决说明：真相大白' },
      },
      { cmd: 'update_foreshadowing', args: { id: 'g', status: 'resolved', resolvedChapterId: 13, resolvedChapterIndex: 5 } },
    ])
  })

  it('sends the thread id as text to trigger and abandon', async () => {
    const { calls } = installFakeShell({ trigger_foreshadowing: () => null, abandon_foreshadowing: () => null })
    await foreshadowingApi.triggerForeshadowing(5)
    await foreshadowingApi.abandonForeshadowing('x')
    expect(calls.map((c) => c.args)).toEqual([{ id: '5' }, { id: 'x' }])
  })
})

describe('recovery urgency', () => {
  const thread = (id, importance, chapter, status = 'active') => ({ id, importance, chapter_index: chapter, status })

  it.each([
    ['importance 10, distance 21 is critical', thread('a', 10, 1), 22, 'critical'],
    ['importance 10, distance 20 is not listed', thread('a', 10, 1), 21, null],
    ['importance 7, distance 25 is not listed', thread('a', 7, 0), 25, null],
    ['importance 7, distance 31 is high', thread('a', 7, 0), 31, 'high'],
    ['importance 6, distance 41 is medium', thread('a', 6, 0), 41, 'medium'],
    ['importance 5, distance 51 is low', thread('a', 5, 0), 51, 'low'],
    ['importance 4 is never listed', thread('a', 4, 0), 500, null],
    ['a resolved thread is not listed', thread('a', 10, 0, 'resolved'), 500, null],
    ['an abandoned thread is not listed', thread('a', 10, 0, 'abandoned'), 500, null],
    ['a thread planted later is not listed', thread('a', 10, 50), 10, null],
    ['a triggered thread is listed', thread('a', 9, 0, 'triggered'), 30, 'critical'],
  ])('%s', (_, t, current, urgency) => {
    const ranked = rankRecoveryUrgency([t], current)
    expect(ranked.map((r) => r.urgency)).toEqual(urgency ? [urgency] : [])
  })

  it('orders by urgency and keeps the command\'s order within one urgency', async () => {
    installFakeShell({
      get_foreshadowing: () => [thread('low', 5, 0), thread('c1', 9, 1), thread('high', 7, 2), thread('c2', 8, 3)],
    })
    const ranked = await foreshadowingApi.getRecoveryUrgency(1, 100)
    expect(ranked.map((r) => [r.foreshadowing.id, r.urgency, r.distance])).toEqual([
      ['c1', 'critical', 99],
      ['c2', 'critical', 97],
      ['high', 'high', 98],
      ['low', 'low', 100],
    ])
    expect(ranked[0].suggestion).toBe('高重要度伏笔已超过20章未解决，建议尽快安排回收')
  })
})

describe('timelineApi and worldviewApi', () => {
  it('maps chapters, leaving out an empty story time and season', async () => {
    const { calls } = installFakeShell({
      get_chapters_paginated: () => [
        { id: 1, chapter_index: 1, title: '起', story_time: '', season: null, content: '…' },
        { id: 2, chapter_index: 2, title: '承', story_time: '次日', season: 'spring' },
      ],
    })
    expect(await timelineApi.getChaptersPage(4, 20, 20)).toEqual([
      { id: 1, chapterIndex: 1, title: '起' },
      { id: 2, chapterIndex: 2, title: '承', storyTime: '次日', season: 'spring' },
    ])
    expect(calls[0].args).toEqual({ bookId: 4, offset: 20, limit: 20 })
  })

  it('sends event fields under their own names, absent ones left out', async () => {
    const { calls } = installFakeShell({ create_timeline_event: () => ({ id: 1 }), update_timeline_event: () => ({}) })
    await timelineApi.createTimelineEvent(3, { chapterId: 8, chapterIndex: 2, eventType: 'important_event', description: 'd', storyTime: undefined })
    await timelineApi.updateTimelineEvent(11, { description: 'e', durationHours: 2 })
    expect(calls.map((c) => c.args)).toEqual([
      { chapterId: 8, chapterIndex: 2, eventType: 'important_event', description: 'd', bookId: 3 },
      { description: 'e', durationHours: 2, id: 11 },
    ])
  })

  it('passes the worldview lists through', async () => {
    const entries = [{ rowid: 1, type: 'location', title: '城' }]
    installFakeShell({ get_worldview_entries: () => entries, get_factions: () => [], get_quests: () => [] })
    expect(await worldviewApi.getWorldviewEntries(1)).toEqual(entries)
    expect(await worldviewApi.getFactions(1)).toEqual([])
  })
})
