// Who is in a saved chapter, what they do, how they end and stand to each other, and which
// moments of story time it holds: four AI requests in a light "|"-separated line format.
import { collectStreamedReply } from './streamedReply'
import { EXTRACTION_TIMEOUT_MS } from '../timings'

// Placeholders are filled in one pass over the template, so inserted text (a name holding
// "{chapter_text}", a "$&") is taken literally and never filled again.
// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function fillTemplate(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, key) =>
    Object.prototype.hasOwnProperty.call(values, key) ? String(values[key]) : whole,
  )
}

const EXTRACTION_TEMPLATES = {
  phase1_identify: [
    '识别章节中的角色，每行一个。',
    '',
    '{existing_section}章节：',
    '{chapter_text}',
    '',
    '格式：角色名|类型|重要性|别名1,别名2',
    '类型：主角/反派/配角/路人',
    '重要性：1-5',
    '',
    '示例：',
    '张三|主角|5|小张,张公子',
    '李四|配角|2|',
    '',
    '只输出角色列表：',
  ].join('\n'),
  phase1_known: '已知角色：{existing_names}\n\n',
  phase2_behavior: [
    '从章节中提取角色行为，每行一条。',
    '',
    '角色：{character_names}',
    '',
    '章节：',
    '{chapter_text}',
    '',
    '格式：角色名|类型|描述',
    '类型：A出现 B行动 C说话 D战斗 E决策 F离开',
    '',
    '示例：',
    '张三|C|向众人宣布计划',
    '李四|B|拔剑冲向敌人',
    '王五|A|从门外走入大厅',
    '',
    '只输出行为列表，无需其他文字：',
  ].join('\n'),
  phase3_state: [
    '根据行为推断角色状态和关系。',
    '',
    '行为：',
    '{logs_summary}',
    '',
    '状态格式：角色名|身体|心理|动机|位置',
    '身体：A健康 B受伤 C疲惫 D昏迷 E死亡',
    '心理：1冷静 2警戒 3对峙 4行动 5观察 6未明',
    '',
    '关系格式：角色A>角色B|类型|信任度|原因',
    '类型：E敌人 A盟友 N中立 U利用',
    '信任度：-5到+5',
    '',
    '示例：',
    '[状态]',
    '张三|A|2|调查真相|大厅',
    '李四|B|4|复仇|战场',
    '',
    '[关系]',
    '张三>李四|A|3|共同对敌',
    '',
    '输出：',
  ].join('\n'),
}

const PRESENCE_OF = { A: 'appear', B: 'act', C: 'speak', D: 'fight', E: 'decide', F: 'leave' }
const PHYSICAL_OF = { A: '健康', B: '受伤', C: '疲惫', D: '昏迷', E: '死亡' }
const MENTAL_OF = { 1: '冷静', 2: '警戒中', 3: '对峙中', 4: '行动中', 5: '观察中', 6: '未明' }
const RELATION_OF = { E: '敌人', A: '盟友', N: '中立', U: '利用' }
const EVENT_OF = { A: 'time_change', B: 'season_change', C: 'important_event' }

const own = (table, key) => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined)

// An optional sign and decimal digits at the start; anything after them is ignored.
// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function leadingInteger(text) {
  const m = /^[+-]?\d+/.exec(text)
  return m ? Number.parseInt(m[0], 10) : null
}

function isSkipped(line) {
  return line.trim() === '' || line.startsWith('#') || line.startsWith('//')
}

function replyLines(reply) {
  return reply.trim().split('\n')
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function identifyCharactersPrompt(text, known) {
  const names = known.map((c) => c.name)
  const existing =
    names.length > 0
      ? fillTemplate(EXTRACTION_TEMPLATES.phase1_known, { existing_names: names.join('、') })
      : ''
  return fillTemplate(EXTRACTION_TEMPLATES.phase1_identify, {
    existing_section: existing,
    chapter_text: text,
  })
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function readIdentifyReply(reply, known) {
  const byName = new Map()
  for (const c of known) if (!byName.has(c.name)) byName.set(c.name, c)
  const newEntries = []
  const existingEntries = []
  for (const line of replyLines(reply)) {
    if (isSkipped(line)) continue
    const f = line.split('|')
    if (f.length < 3) continue
    const name = f[0].trim()
    const roleType = f[1].trim()
    const importance = leadingInteger(f[2].trim()) ?? 3
    let aliases
    if (f.length >= 4) {
      const list = f[3]
        .split(',')
        .map((a) => a.trim())
        .filter((a) => a !== '')
      if (list.length > 0) aliases = list
    }
    const match = byName.get(name)
    if (match) existingEntries.push({ name, id: String(match.id), newAliases: aliases })
    else newEntries.push({ name, roleType, importance, aliases })
  }
  return { newEntries, existingEntries }
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function behaviorPrompt(text, names) {
  return fillTemplate(EXTRACTION_TEMPLATES.phase2_behavior, {
    character_names: names.join('、'),
    chapter_text: text,
  })
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function readBehaviorReply(reply) {
  const out = []
  for (const line of replyLines(reply)) {
    if (isSkipped(line)) continue
    const f = line.split('|')
    if (f.length < 3) continue
    out.push({
      characterName: f[0].trim(),
      presenceType: own(PRESENCE_OF, f[1].trim()) ?? 'act',
      actionSummary: f[2].trim(),
    })
  }
  return out
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function statePrompt(behaviors) {
  const logs = behaviors
    .map((b) => b.characterName + '|' + b.presenceType + '|' + b.actionSummary)
    .join('\n')
  return fillTemplate(EXTRACTION_TEMPLATES.phase3_state, { logs_summary: logs })
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function readStateReply(reply) {
  const states = []
  const relationships = []
  let section = null
  for (const raw of replyLines(reply)) {
    const line = raw.trim()
    if (isSkipped(line)) continue
    if (line === '[状态]' || line === '[关系]') {
      section = line
      continue
    }
    const f = line.split('|')
    if (section === '[状态]') {
      if (f.length < 5) continue
      const physical = f[1].trim()
      const mental = f[2].trim()
      states.push({
        characterName: f[0].trim(),
        physicalState: own(PHYSICAL_OF, physical) ?? physical,
        mentalState: own(MENTAL_OF, mental) ?? mental,
        motivation: f[3].trim(),
        lastLocation: f[4].trim(),
      })
    } else if (section === '[关系]') {
      if (f.length < 4) continue
      const names = f[0].trim().split('>')
      const from = names[0]
      const to = names[1] ?? ''
      if (from === '' || to === '') continue
      const relation = f[1].trim()
      relationships.push({
        fromCharacterName: from.trim(),
        toCharacterName: to.trim(),
        relationType: own(RELATION_OF, relation) ?? relation,
        trustLevel: leadingInteger(f[2].trim()) ?? 0,
        description: f[3].trim(),
      })
    }
  }
  return { states, relationships }
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function timelinePrompt(text) {
  return [
    '## 章节文本',
    text,
    '',
    '## 任务',
    '请从上述章节文本中提取时间线信息。',
    '',
    '关注以下内容：',
    '- 时间变化：明确的时间点变化（清晨、傍晚、次日、三年后等）',
    '- 季节变化：季节转换描述',
    '- 重要事件：影响剧情走向的关键事件',
    '',
    '请按照以下轻量格式返回结果（每行一条）：',
    '',
    '类型|描述|时间|季节',
    '',
    '类型说明：',
    '- A：时间变化（清晨、傍晚、三天后、片刻后等）',
    '- B：季节变化（春、夏、秋、冬）',
    '- C：重要事件（冲突爆发、真相揭示、转折点等）',
    '',
    '字段说明：',
    '- 描述：事件描述（30字内）',
    '- 时间：故事内时间（仅 A 类型填写，如：第三天清晨）',
    '- 季节：季节（仅 B 类型填写，如：春）',
    '',
    '示例：',
    'A|次日清晨，主角来到公司|次日清晨|',
    'B|春暖花开，万物复苏||春',
    'C|主角得知父亲的秘密||',
    '',
    '只输出时间线列表，无需其他文字。',
  ].join('\n')
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function readTimelineReply(reply) {
  const out = []
  for (const line of replyLines(reply)) {
    if (isSkipped(line)) continue
    const f = line.split('|')
    if (f.length < 2) continue
    const eventType = own(EVENT_OF, f[0].trim())
    if (!eventType) continue
    out.push({
      eventType,
      description: f[1].trim(),
      storyTime: f.length >= 3 ? f[2].trim() : undefined,
    })
  }
  return out
}

function ask(chat, prompt, read, texts) {
  return collectStreamedReply(chat, {
    prompt,
    source: 'character_extraction',
    timeoutMs: EXTRACTION_TIMEOUT_MS,
    read,
    ...texts,
  })
}

function identifyCharacters(chat, text, known) {
  return ask(chat, identifyCharactersPrompt(text, known), (r) => readIdentifyReply(r, known), {
    timeoutError: '角色锚定超时',
    replyError: '角色锚定数据解析失败',
    badReplyLine: '解析角色锚定结果失败:',
  })
}

function extractCharacterBehaviors(chat, text, names) {
  return ask(chat, behaviorPrompt(text, names), readBehaviorReply, {
    timeoutError: '行为提取超时',
    replyError: '行为提取数据解析失败',
    badReplyLine: '解析行为提取结果失败:',
  })
}

function inferCharacterStates(chat, behaviors) {
  return ask(chat, statePrompt(behaviors), readStateReply, {
    timeoutError: '状态推断超时',
    replyError: '状态推断数据解析失败',
    badReplyLine: '解析状态推断结果失败:',
  })
}

function extractTimelineEvents(chat, text) {
  return ask(chat, timelinePrompt(text), readTimelineReply, {
    timeoutError: '时间线提取超时',
    replyError: '时间线提取数据解析失败',
    badReplyLine: '解析时间线提取结果失败:',
  })
}

// Runs the four requests one after another and merges them; the first failing request's
// error fails the whole extraction and no later request is sent.
export async function extractCharacterInfo(chat, text, known) {
  const characters = known ?? []
  const identified = await identifyCharacters(chat, text, characters)
  const names = [
    ...identified.newEntries.map((e) => e.name),
    ...identified.existingEntries.map((e) => e.name),
  ]
  const behaviors = await extractCharacterBehaviors(chat, text, names)
  const { states, relationships } = await inferCharacterStates(chat, behaviors)
  const timelineEvents = await extractTimelineEvents(chat, text)

  const stateOf = (name) => states.find((s) => s.characterName === name)
  const presenceOf = (name) => {
    const b = behaviors.find((x) => x.characterName === name)
    return b ? { presenceType: b.presenceType, actionSummary: b.actionSummary } : undefined
  }
  return {
    newCharacters: identified.newEntries.map((e) => ({
      name: e.name,
      roleType: e.roleType,
      importance: e.importance,
      aliases: e.aliases,
      state: stateOf(e.name),
      presenceLog: presenceOf(e.name),
    })),
    updatedCharacters: identified.existingEntries.map((e) => ({
      id: e.id,
      name: e.name,
      newAliases: e.newAliases,
      state: stateOf(e.name),
      presenceLog: presenceOf(e.name),
    })),
    relationships,
    timelineEvents,
  }
}
