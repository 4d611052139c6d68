// The continuation prompt: what the story bible knows about the book, written as one Chinese
// instruction with fixed headings, limits and order. Two forms: the continuation of a story
// that has begun, and the opening of one that has not.

// Lengths count UTF-16 code units, as the page measures text. A cut text keeps room for "...".
// For tests: the prompt is checked piece by piece, without the service.
export function truncate(text, limit) {
  if (!text || text.length <= limit) return text
  return text.slice(0, limit - 3) + '...'
}

const RULE_GROUPS = [
  ['power_system', '【力量体系】'],
  ['social', '【社会规则】'],
  ['natural', '【自然规律】'],
  ['other', '【其他规则】'],
]

const QUEST_STATUS_TEXT = {
  not_started: '未开始',
  in_progress: '进行中',
  completed: '已完成',
  skipped: '已跳过',
}

const SHOWN_MAIN_QUESTS = 3
const SHOWN_SIDE_QUESTS = 2
const SHOWN_THREADS = 5

// For tests: the prompt is checked piece by piece, without the service.
export function describeEmotion(level) {
  if (level <= 2) return '平静'
  if (level <= 4) return '温和'
  if (level <= 6) return '正常'
  if (level <= 8) return '紧张'
  return '激烈'
}

function parseTextList(text) {
  if (typeof text !== 'string' || text === '') return []
  try {
    const value = JSON.parse(text)
    return Array.isArray(value) ? value.map((item) => String(item)) : []
  } catch {
    return []
  }
}

// The chapter intent of a stored plot guide (snake_case record), or null without a guide.
export function chapterIntentFromGuide(guide) {
  if (!guide) return null
  return {
    id: guide.id,
    intentType: guide.intent_type ?? '',
    plotDirection: guide.plot_direction || undefined,
    mustInclude: parseTextList(guide.must_include),
    mustAvoid: parseTextList(guide.must_avoid),
    emotionCurveStart: guide.emotion_curve_start,
    emotionCurveEnd: guide.emotion_curve_end,
  }
}

function isValidIntent(intent) {
  return Boolean(intent && (intent.intentType || intent.plotDirection))
}

function intentBlock(intent) {
  const lines = ['[章节创作意图]', '本章节的核心目标是：' + intent.intentType]
  if (intent.plotDirection) lines.push('剧情方向：' + intent.plotDirection)
  if (intent.emotionCurveStart !== intent.emotionCurveEnd) {
    lines.push(
      '情绪节奏：从 ' +
        describeEmotion(intent.emotionCurveStart) +
        ' 逐渐过渡到 ' +
        describeEmotion(intent.emotionCurveEnd),
    )
  }
  lines.push('')
  const include = intent.mustInclude ?? []
  const avoid = intent.mustAvoid ?? []
  if (include.length > 0 || avoid.length > 0) {
    lines.push('[创作约束]')
    if (include.length > 0) lines.push('必须包含：' + include.join('、'))
    if (avoid.length > 0) lines.push('需要避免：' + avoid.join('、'))
    lines.push('')
  }
  return lines.join('\n')
}

function systemRoleBlock() {
  return (
    '[系统角色]\n' +
    '你是小说写作引擎 AI。你的任务是：\n' +
    '1. 严格遵守既有角色系统与剧情事实\n' +
    '2. 生成连贯、合理、可延续的小说正文\n' +
    '3. 不得修改、否定或重写已存在的设定\n' +
    '\n'
  )
}

function worldRulesBlock(rules) {
  if (!rules || rules.length === 0) return ''
  const lines = ['[世界规则（必须严格遵守）]']
  for (const [type, heading] of RULE_GROUPS) {
    const group = rules.filter((rule) => rule.ruleType === type)
    if (group.length === 0) continue
    lines.push(heading)
    for (const rule of group) {
      lines.push('- ' + rule.name + (rule.description ? ': ' + rule.description : ''))
    }
    lines.push('')
  }
  return lines.join('\n')
}

function characterLines(character) {
  const lines = [
    '- ' + character.name + '｜' + (character.roleType || '未知') + '｜重要度' + character.importance,
  ]
  const state = character.state
  if (state) {
    const parts = []
    if (state.physicalState) parts.push('身体:' + truncate(state.physicalState, 20))
    if (state.mentalState) parts.push('精神:' + truncate(state.mentalState, 20))
    if (state.lastLocation) parts.push('位置:' + state.lastLocation)
    if (character.arcSnapshot?.growthStage) parts.push('阶段:' + character.arcSnapshot.growthStage)
    if (parts.length > 0) lines.push('  ' + parts.join('｜'))
  }
  return lines
}

function questLine(quest) {
  return '- ' + quest.name + '（' + (QUEST_STATUS_TEXT[quest.status] ?? quest.status) + '）'
}

function threadLines(thread) {
  const lines = [
    '- ' +
      thread.title +
      '（' +
      thread.threadType +
      '｜重要度' +
      thread.importance +
      '｜埋设于第' +
      thread.chapterIndex +
      '章）',
  ]
  if (thread.description) lines.push('  描述：' + truncate(thread.description, 60))
  if (thread.relatedCharacterNames?.length > 0) {
    lines.push('  关联角色：' + thread.relatedCharacterNames.join('、'))
  }
  if (thread.triggerConditions) lines.push('  触发条件：' + truncate(thread.triggerConditions, 50))
  if (thread.resolutionHints) lines.push('  解决提示：' + truncate(thread.resolutionHints, 50))
  return lines
}

function recentContextBlock(context) {
  const recent = context.recentContext ?? {}
  const characters = recent.activeCharacters ?? []
  const relationships = recent.keyRelationships ?? []
  const quests = recent.activeQuests ?? []
  const summaries = recent.recentSummaries ?? []
  const threads = context.activeForeshadowingThreads ?? []
  if (characters.length === 0 && quests.length === 0 && summaries.length === 0) return ''

  const lines = ['[近期上下文]']
  if (characters.length > 0) {
    lines.push('【活跃角色】')
    for (const character of characters) lines.push(...characterLines(character))
    lines.push('')
  }
  if (relationships.length > 0) {
    lines.push('【关键关系】')
    for (const r of relationships) {
      const sign = r.trustLevel >= 0 ? '+' : ''
      lines.push(
        '- ' + r.fromName + ' → ' + r.toName + '：' + r.relationType + '（信任' + sign + r.trustLevel + '）',
      )
    }
    lines.push('')
  }
  const main = quests.filter((q) => q.lineType === 'main')
  const side = quests.filter((q) => q.lineType === 'side')
  if (main.length > 0 || side.length > 0) {
    lines.push('【当前任务】')
    if (main.length > 0) {
      lines.push('主线：')
      for (const quest of main.slice(0, SHOWN_MAIN_QUESTS)) lines.push(questLine(quest))
    }
    if (side.length > 0) {
      lines.push('支线：')
      for (const quest of side.slice(0, SHOWN_SIDE_QUESTS)) lines.push(questLine(quest))
    }
    lines.push('')
  }
  if (summaries.length > 0) {
    lines.push('【最近剧情】')
    for (const s of summaries) {
      const label = s.title || '第' + s.chapterIndex + '章'
      lines.push(label + (s.summary ? '：' + truncate(s.summary, 80) : ''))
    }
    lines.push('')
  }
  if (threads.length > 0) {
    lines.push('【活跃伏笔（请考虑是否需要呼应）】')
    for (const thread of threads.slice(0, SHOWN_THREADS)) lines.push(...threadLines(thread))
    lines.push('')
  }
  return lines.join('\n')
}

function userHintBlock(idea) {
  if (!idea) return ''
  return '[用户提示]\n' + truncate(idea, 200) + '\n\n'
}

// The continuation form: blocks in fixed order, empty ones dropped, joined by one line break.
// For tests: the prompt is checked piece by piece, without the service.
export function buildContinuationPrompt(context, intent) {
  const blocks = [
    systemRoleBlock(),
    worldRulesBlock(context.worldRules),
    recentContextBlock(context),
    userHintBlock(context.userInput),
    isValidIntent(intent) ? intentBlock(intent) : '',
    '直接继续正文：',
  ]
  return blocks.filter((block) => block !== '').join('\n')
}

// The opening form: the book's own facts only; world rules and threads are left out.
// For tests: the prompt is checked piece by piece, without the service.
export function buildOpeningPrompt(context, intent) {
  const book = context.book ?? {}
  const lines = [
    '你是一位专业的' + (book.typeName || '小说') + '作家',
    '现在需要你为一部小说创作开篇内容',
    '[书籍基本信息]',
    '- 书名：' + (book.title ?? ''),
    '- 类型：' + (book.typeName || '未知'),
    '- 简介：' + (book.description || '暂无'),
  ]
  const idea = context.userInput ?? ''
  if (idea.trim() !== '') lines.push('[用户提示]', idea)
  if (isValidIntent(intent)) lines.push(intentBlock(intent))
  lines.push(
    '[开篇黄金法则]',
    '- 开篇需要立即吸引读者注意力',
    '- 通过具体的场景描写和人物行动来展开故事',
    '- 避免过度的背景说明和世界观解释',
    '- 让读者在阅读中逐步了解故事背景',
    '直接开始创作：',
  )
  return lines.join('\n')
}

// A story has begun once the bible knows an active character, an active quest or a chapter.
export function usesContinuationForm(context) {
  const recent = context.recentContext ?? {}
  return (
    (recent.activeCharacters?.length ?? 0) > 0 ||
    (recent.activeQuests?.length ?? 0) > 0 ||
    (recent.recentSummaries?.length ?? 0) > 0
  )
}

export const ContinuationPromptBuilder = {
  build: buildContinuationPrompt,
  buildInitial: buildOpeningPrompt,
}
