// @vitest-environment node
import { describe, expect, it } from 'vitest'
import {
  buildContinuationPrompt,
  buildOpeningPrompt,
  chapterIntentFromGuide,
  describeEmotion,
  truncate,
  usesContinuationForm,
} from '../services/continuationPrompt'

const SYSTEM_ROLE =
  '[系统角色]\n你是小说写作引擎 AI。你的任务是：\n1. 严格遵守既有角色系统与剧情事实\n' +
  '2. 生成连贯、合理、可延续的小说正文\n3. 不得修改、否定或重写已存在的设定\n\n'

function context(recent = {}, extra = {}) {
  return {
    book: { id: 1, title: '长夜' },
    worldRules: [],
    recentContext: {
      activeCharacters: [],
      keyRelationships: [],
      activeQuests: [],
      recentSummaries: [],
      ...recent,
    },
    activeForeshadowingThreads: [],
    userInput: '',
    ...extra,
  }
}

describe('the continuation form', () => {
  it('writes every block in order with its exact text', () => {
    const prompt = buildContinuationPrompt(
      context(
        {
          activeCharacters: [
            {
              name: '林舟',
              roleType: 'protagonist',
              importance: 5,
              state: { physicalState: '轻伤', mentalState: '警觉', lastLocation: '渡口' },
              arcSnapshot: { growthStage: '觉醒' },
            },
            { name: '白霜', roleType: '', importance: 3, state: undefined },
          ],
          keyRelationships: [
            { fromName: '林舟', toName: '白霜', relationType: '盟友', trustLevel: 0 },
            { fromName: '白霜', toName: '林舟', relationType: '敌人', trustLevel: -2 },
          ],
          activeQuests: [
            { name: '寻剑', status: 'in_progress', lineType: 'main' },
            { name: '送信', status: 'odd', lineType: 'side' },
          ],
          recentSummaries: [
            { title: '', chapterIndex: 2, summary: '夜渡' },
            { title: '初见', chapterIndex: 1 },
          ],
        },
        {
          worldRules: [
            { name: '江湖规矩', description: '', ruleType: 'social' },
            { name: '剑气', description: '以气御剑', ruleType: 'power_system' },
            { name: '潮汐', description: '月引', ruleType: 'natural' },
            { name: '杂项', description: 'x', ruleType: 'other' },
          ],
          activeForeshadowingThreads: [
            {
              title: '断剑',
              threadType: 'item',
              importance: 8,
              chapterIndex: 1,
              description: '剑身有字',
              relatedCharacterNames: ['林舟', '白霜'],
              triggerConditions: '重返渡口',
              resolutionHints: '',
            },
          ],
          userInput: '让两人和解',
        },
      ),
      {
        intentType: 'conflict',
        plotDirection: '正面交锋',
        emotionCurveStart: 3,
        emotionCurveEnd: 9,
        mustInclude: ['雨夜'],
        mustAvoid: [],
      },
    )
    expect(prompt).toBe(
      SYSTEM_ROLE +
        '\n' +
        '[世界规则（必须严格遵守）]\n【力量体系】\n- 剑气: 以气御剑\n\n【社会规则】\n- 江湖规矩\n\n' +
        '【自然规律】\n- 潮汐: 月引\n\n【其他规则】\n- 杂项: x\n' +
        '\n' +
        '[近期上下文]\n【活跃角色】\n- 林舟｜protagonist｜重要度5\n  身体:轻伤｜精神:警觉｜位置:渡口｜阶段:觉醒\n' +
        '- 白霜｜未知｜重要度3\n\n' +
        '【关键关系】\n- 林舟 → 白霜：盟友（信任+0）\n- 白霜 → 林舟：敌人（信任-2）\n\n' +
        '【当前任务】\n主线：\n- 寻剑（进行中）\n支线：\n- 送信（odd）\n\n' +
        '【最近剧情】\n第2章：夜渡\n初见\n\n' +
        '【活跃伏笔（请考虑是否需要呼应）】\n- 断剑（item｜重要度8｜埋设于第1章）\n  描述：剑身有字\n' +
        '  关联角色：林舟、白霜\n  触发条件：重返渡口\n' +
        '\n' +
        '[用户提示]\n让两人和解\n\n' +
        '\n' +
        '[章节创作意图]\n本章节的核心目标是：conflict\n剧情方向：正面交锋\n情绪节奏：从 温和 逐渐过渡到 激烈\n\n' +
        '[创作约束]\n必须包含：雨夜\n' +
        '\n' +
        '直接继续正文：',
    )
  })

  it('shows a book holding one chapter as the system role, its recent plot and the last line', () => {
    const c = context({ recentSummaries: [{ title: '第一章', chapterIndex: 1 }] })
    expect(usesContinuationForm(c)).toBe(true)
    expect(buildContinuationPrompt(c, null)).toBe(
      SYSTEM_ROLE + '\n[近期上下文]\n【最近剧情】\n第一章\n\n直接继续正文：',
    )
  })

  it('cuts texts to their limits, keeping room for the dots', () => {
    const summary80 = '甲'.repeat(80)
    const summary81 = '乙'.repeat(81)
    const idea = '想'.repeat(250)
    const prompt = buildContinuationPrompt(
      context(
        {
          recentSummaries: [
            { title: 'a', chapterIndex: 1, summary: summary80 },
            { title: 'b', chapterIndex: 2, summary: summary81 },
          ],
          activeCharacters: [
            { name: 'x', roleType: 'minor', importance: 3, state: { physicalState: '伤'.repeat(21) } },
          ],
        },
        { userInput: idea },
      ),
    )
    expect(prompt).toContain('a：' + summary80 + '\n')
    expect(prompt).toContain('b：' + '乙'.repeat(77) + '...\n')
    expect(prompt).toContain('  身体:' + '伤'.repeat(17) + '...\n')
    expect(prompt).toContain('[用户提示]\n' + '想'.repeat(197) + '...\n\n')
    expect(truncate('', 5)).toBe('')
    expect(truncate('12345', 5)).toBe('12345')
  })

  it('shows at most three main and two side quests, and five threads', () => {
    const quests = [1, 2, 3, 4].map((i) => ({ name: 'M' + i, status: 'not_started', lineType: 'main' }))
    quests.push({ name: 'S1', status: 'in_progress', lineType: 'side' })
    const threads = [1, 2, 3, 4, 5, 6].map((i) => ({
      title: 'T' + i,
      threadType: 'plot',
      importance: 5,
      chapterIndex: 0,
      relatedCharacterNames: [],
    }))
    const prompt = buildContinuationPrompt(
      context({ activeQuests: quests }, { activeForeshadowingThreads: threads }),
    )
    expect(prompt).toContain('主线：\n- M1（未开始）\n- M2（未开始）\n- M3（未开始）\n支线：\n- S1（进行中）\n\n')
    expect(prompt).toContain('- T5（plot｜重要度5｜埋设于第0章）\n\n直接继续正文：')
    expect(prompt).not.toContain('T6')
  })

  it('treats an idea of blanks as an idea, and adds no intent block for an empty guide', () => {
    const prompt = buildContinuationPrompt(
      context({ recentSummaries: [{ title: 't', chapterIndex: 1 }] }, { userInput: '  ' }),
      { intentType: '', emotionCurveStart: 1, emotionCurveEnd: 9, mustInclude: ['x'] },
    )
    expect(prompt.endsWith('[用户提示]\n  \n\n\n直接继续正文：')).toBe(true)
  })
})

describe('the opening form', () => {
  it('names only the book and the idea, never the world or the threads', () => {
    const c = context(
      {},
      {
        book: { id: 1, title: '长夜', typeName: '武侠', description: undefined },
        worldRules: [{ name: '剑气', description: 'x', ruleType: 'power_system' }],
        activeForeshadowingThreads: [{ title: '断剑', threadType: 'item', importance: 9 }],
        userInput: '想'.repeat(250),
      },
    )
    expect(usesContinuationForm(c)).toBe(false)
    expect(buildOpeningPrompt(c, { intentType: 'introduction', emotionCurveStart: 5, emotionCurveEnd: 5 })).toBe(
      [
        '你是一位专业的武侠作家',
        '现在需要你为一部小说创作开篇内容',
        '[书籍基本信息]',
        '- 书名：长夜',
        '- 类型：武侠',
        '- 简介：暂无',
        '[用户提示]',
        '想'.repeat(250),
        '[章节创作意图]\n本章节的核心目标是：introduction\n',
        '[开篇黄金法则]',
        '- 开篇需要立即吸引读者注意力',
        '- 通过具体的场景描写和人物行动来展开故事',
        '- 避免过度的背景说明和世界观解释',
        '- 让读者在阅读中逐步了解故事背景',
        '直接开始创作：',
      ].join('\n'),
    )
  })

  it('falls back for a book without type and a blank idea', () => {
    const prompt = buildOpeningPrompt(context({}, { book: { id: 1, title: '未知书籍' }, userInput: ' ' }))
    expect(prompt.split('\n').slice(0, 6)).toEqual([
      '你是一位专业的小说作家',
      '现在需要你为一部小说创作开篇内容',
      '[书籍基本信息]',
      '- 书名：未知书籍',
      '- 类型：未知',
      '- 简介：暂无',
    ])
    expect(prompt).not.toContain('[用户提示]')
  })
})

describe('the chapter intent of a plot guide', () => {
  it('reads the lists from JSON text and ignores text that is not a list', () => {
    const cases = [
      ['["雨夜","旧友"]', ['雨夜', '旧友']],
      ['[]', []],
      ['', []],
      ['not json', []],
      ['{"a":1}', []],
    ]
    for (const [text, list] of cases) {
      const intent = chapterIntentFromGuide({ id: 1, intent_type: 'x', must_include: text, must_avoid: null })
      expect(intent.mustInclude, text).toEqual(list)
      expect(intent.mustAvoid).toEqual([])
    }
    expect(chapterIntentFromGuide(null)).toBeNull()
  })

  it('names emotion levels by their bands', () => {
    expect([0, 2, 3, 4, 5, 6, 7, 8, 9, 10].map(describeEmotion)).toEqual([
      '平静', '平静', '温和', '温和', '正常', '正常', '紧张', '紧张', '激烈', '激烈',
    ])
  })
})
