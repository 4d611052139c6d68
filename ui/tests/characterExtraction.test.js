// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  behaviorPrompt,
  extractCharacterInfo,
  fillTemplate,
  identifyCharactersPrompt,
  leadingInteger,
  readBehaviorReply,
  readIdentifyReply,
  readStateReply,
  readTimelineReply,
  statePrompt,
  timelinePrompt,
} from '../services/characterExtraction'
import { roleCodeOf } from '../services/roleWords'
import { fakeChat, settle } from './fakeChat'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

const known = [
  { id: 'u1', name: '林舟' },
  { id: 'u2', name: '白霜' },
]

describe('the prompts', () => {
  it('phase 1 names the known characters only when there are any', () => {
    const withKnown = identifyCharactersPrompt('正文', known).split('\n')
    expect(withKnown.slice(0, 6)).toEqual(['识别章节中的角色，每行一个。', '', '已知角色：林舟、白霜', '', '章节：', '正文'])
    expect(withKnown.at(-1)).toBe('只输出角色列表：')
    expect(identifyCharactersPrompt('正文', []).split('\n').slice(0, 4)).toEqual([
      '识别章节中的角色，每行一个。',
      '',
      '章节：',
      '正文',
    ])
  })

  it('inserts text literally, never filling placeholders inside it', () => {
    const prompt = identifyCharactersPrompt('含 $& 与 {existing_names}', [{ id: 'x', name: '{chapter_text}' }])
    expect(prompt).toContain('已知角色：{chapter_text}\n')
    expect(prompt).toContain('章节：\n含 $& 与 {existing_names}\n')
    expect(fillTemplate('{a}{b}{a}', { a: '$1', b: '{a}' })).toBe('$1{a}$1')
  })

  it('phase 2 and 3 list names and behaviour lines, nothing when there are none', () => {
    expect(behaviorPrompt('文', []).split('\n')[2]).toBe('角色：')
    expect(behaviorPrompt('文', ['甲', '乙']).split('\n')[2]).toBe('角色：甲、乙')
    expect(statePrompt([]).split('\n').slice(2, 6)).toEqual(['行为：', '', '', '状态格式：角色名|身体|心理|动机|位置'])
    const lines = statePrompt([{ characterName: '甲', presenceType: 'fight', actionSummary: '拔剑' }]).split('\n')
    expect(lines.slice(2, 5)).toEqual(['行为：', '甲|fight|拔剑', ''])
    expect(lines.at(-1)).toBe('输出：')
  })

  it('the timeline prompt starts with the text and ends with its closing line', () => {
    const lines = timelinePrompt('文').split('\n')
    expect(lines).toHaveLength(31)
    expect(lines.slice(0, 4)).toEqual(['## 章节文本', '文', '', '## 任务'])
    expect(lines.at(-1)).toBe('只输出时间线列表，无需其他文字。')
  })
})

describe('reading the replies', () => {
  it('phase 1: importance, aliases, known and new names', () => {
    const reply = [
      '# 注释',
      '',
      '张三|主角|无|小张, ,张公子',
      '李四|配角|4级|甲，乙',
      '林舟|主角|5|舟哥',
      '短|行',
      '张三|路人|1',
    ].join('\n')
    expect(readIdentifyReply(reply, known)).toEqual({
      newEntries: [
        { name: '张三', roleType: '主角', importance: 3, aliases: ['小张', '张公子'] },
        { name: '李四', roleType: '配角', importance: 4, aliases: ['甲，乙'] },
        { name: '张三', roleType: '路人', importance: 1, aliases: undefined },
      ],
      existingEntries: [{ name: '林舟', id: 'u1', newAliases: ['舟哥'] }],
    })
  })

  it('phase 2: codes become presence types, unknown ones "act"', () => {
    expect(readBehaviorReply('甲|C|说话\n乙|Z|乱码\n// 略\n丙|F\n丁|D|打|斗')).toEqual([
      { characterName: '甲', presenceType: 'speak', actionSummary: '说话' },
      { characterName: '乙', presenceType: 'act', actionSummary: '乱码' },
      { characterName: '丁', presenceType: 'fight', actionSummary: '打' },
    ])
  })

  it('phase 3: states and relationships by section, with their codes and trust', () => {
    const reply = [
      '甲|A|1|前言|忽略',
      '  [状态]  ',
      '甲|B|2|复仇|渡口',
      '乙|昏倒|9|无|城',
      '丙|A|1|少字段',
      '[关系]',
      '甲>乙|A|+3|同仇',
      '乙 > 甲 |E|无|宿怨',
      '甲乙|N|1|没有箭头',
      '>乙|N|1|无来源',
      '甲>|N|1|无目标',
      '丙>丁>戊|U|-5级|利用',
    ].join('\n')
    expect(readStateReply(reply)).toEqual({
      states: [
        { characterName: '甲', physicalState: '受伤', mentalState: '警戒中', motivation: '复仇', lastLocation: '渡口' },
        { characterName: '乙', physicalState: '昏倒', mentalState: '9', motivation: '无', lastLocation: '城' },
      ],
      relationships: [
        { fromCharacterName: '甲', toCharacterName: '乙', relationType: '盟友', trustLevel: 3, description: '同仇' },
        { fromCharacterName: '乙', toCharacterName: '甲', relationType: '敌人', trustLevel: 0, description: '宿怨' },
        { fromCharacterName: '丙', toCharacterName: '丁', relationType: '利用', trustLevel: -5, description: '利用' },
      ],
    })
    expect(readStateReply('甲|A|1|x|y\n甲>乙|A|1|z')).toEqual({ states: [], relationships: [] })
  })

  it('timeline: A, B and C only; story time when given', () => {
    expect(readTimelineReply('A|次日清晨|次日清晨|\nD|无效\nB|入春||春\nA|片刻后\nC')).toEqual([
      { eventType: 'time_change', description: '次日清晨', storyTime: '次日清晨' },
      { eventType: 'season_change', description: '入春', storyTime: '' },
      { eventType: 'time_change', description: '片刻后', storyTime: undefined },
    ])
  })

  it('reads leading integers only', () => {
    expect(['4字', '+3', '-2x', 'x4', '', '+'].map(leadingInteger)).toEqual([4, 3, -2, null, null, null])
  })
})

describe('the role words', () => {
  it('become the codes the character screens read', () => {
    expect(['主角', '反派', '配角', '路人', ' 主角 ', '师父', 'protagonist'].map(roleCodeOf)).toEqual([
      'protagonist', 'antagonist', 'supporting', 'minor', 'protagonist', '师父', 'protagonist',
    ])
  })
})

describe('the whole extraction', () => {
  async function answer(chat, reply) {
    await settle()
    chat.reply([reply])
  }

  it('runs the four requests in order and merges states and presence by name', async () => {
    const chat = fakeChat()
    const result = extractCharacterInfo(chat, '正文', known)
    await answer(chat, '张三|反派|4|老张\n林舟|主角|5|')
    await answer(chat, '林舟|B|出剑\n张三|A|现身\n张三|C|叫阵')
    await answer(chat, '[状态]\n张三|A|3|夺剑|渡口\n张三|B|1|别的|别处\n[关系]\n张三>林舟|E|-4|夺剑')
    await answer(chat, 'C|张三现身||')
    const out = await result
    expect(chat.requests.map((r) => r.source)).toEqual(Array(4).fill('character_extraction'))
    expect(chat.requests[1].prompt).toContain('角色：张三、林舟\n')
    expect(chat.requests[2].prompt).toContain('林舟|act|出剑\n张三|appear|现身\n张三|speak|叫阵\n')
    expect(out).toEqual({
      newCharacters: [
        {
          name: '张三',
          roleType: '反派',
          importance: 4,
          aliases: ['老张'],
          state: { characterName: '张三', physicalState: '健康', mentalState: '对峙中', motivation: '夺剑', lastLocation: '渡口' },
          presenceLog: { presenceType: 'appear', actionSummary: '现身' },
        },
      ],
      updatedCharacters: [
        { id: 'u1', name: '林舟', newAliases: undefined, state: undefined, presenceLog: { presenceType: 'act', actionSummary: '出剑' } },
      ],
      relationships: [
        { fromCharacterName: '张三', toCharacterName: '林舟', relationType: '敌人', trustLevel: -4, description: '夺剑' },
      ],
      timelineEvents: [{ eventType: 'important_event', description: '张三现身', storyTime: '' }],
    })
  })

  it('stops at the first failing request and sends no later one', async () => {
    const chat = fakeChat()
    const result = extractCharacterInfo(chat, '正文', []).catch((e) => e.message)
    await answer(chat, '')
    await settle()
    await vi.advanceTimersByTimeAsync(120_000)
    expect(await result).toBe('行为提取超时')
    expect(chat.requests).toHaveLength(2)
  })
})
