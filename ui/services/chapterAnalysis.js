// The first two AI requests of a chapter save: the chapter's writing layers as a JSON object,
// and a short summary.
import { collectStreamedReply } from './streamedReply'
import { CHAPTER_SUMMARY_TIMEOUT_MS, LAYER_ANALYSIS_TIMEOUT_MS } from '../timings'

const FENCE = '```'

const LAYER_SKELETON = [
  ['layer1_adjust', [['tone', '氛围描述'], ['narrative_style', '叙事风格']]],
  ['layer2_patch', [['unresolved_threads', '未解决的线索'], ['arc_phase', '当前剧情阶段']]],
  [
    'layer3_patch',
    [
      ['location', '场景位置'],
      ['time', '时间'],
      ['scene_status', '场景状态'],
      ['emotional_baseline', '情感基线'],
    ],
  ],
]

const LAYER_REQUIREMENTS = [
  '所有字段必须来自正文内容',
  '不允许推测正文中未出现的信息',
  'JSON 必须可直接解析',
  '不要添加额外文本或解释',
  '你必须只返回一个合法的 JSON 对象',
  '禁止使用 Markdown',
  '禁止使用 ' + FENCE + 'json 或 ' + FENCE,
  '禁止在 JSON 前后输出任何字符（包括换行、解释、注释）',
  '返回内容必须以 { 开始，以 } 结束',
]

// The template's three parts, kept apart so the prompt reads as its sections.
const layer_update = {
  chapter_text_section: (text) => ['【当前章节正文】', text, ''],
  task: () => ['【任务类型】：信息提取（非创作、非总结、非再诠释）', '', '返回 JSON 格式：'],
  requirements: () => LAYER_REQUIREMENTS.map((item, i) => `${i + 1}. ${item}`),
}

function skeletonLines() {
  const lines = ['{']
  LAYER_SKELETON.forEach(([member, fields], m) => {
    lines.push(`  "${member}": {`)
    fields.forEach(([field, sample], f) => {
      lines.push(`    "${field}": "${sample}"` + (f < fields.length - 1 ? ',' : ''))
    })
    lines.push('  }' + (m < LAYER_SKELETON.length - 1 ? ',' : ''))
  })
  lines.push('}')
  return lines
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function layerAnalysisPrompt(text, previousSummary) {
  const lines = [
    ...layer_update.chapter_text_section(text),
    ...layer_update.task(),
    ...skeletonLines(),
    '',
    ...layer_update.requirements(),
    '',
  ]
  if (previousSummary) lines.push('上章摘要：' + previousSummary, '')
  lines.push('只返回 JSON，不要其他文字。')
  return lines.join('\n')
}

// The JSON object of a reply that may be fenced, prefixed with "json", or wrapped in prose.
function extractJsonObject(reply) {
  let text = reply.trim()
  if (text.startsWith(FENCE)) {
    const lines = text.split('\n').slice(1)
    if (lines.length > 0 && lines[lines.length - 1] === FENCE) lines.pop()
    text = lines.join('\n').trim()
  }
  if (text.slice(0, 4).toLowerCase() === 'json') text = text.slice(4).trimStart()
  const start = text.indexOf('{')
  if (start < 0) throw new Error('未找到 JSON 开始标记')
  let depth = 0
  let end = -1
  for (let i = start; i < text.length; i += 1) {
    if (text[i] === '{') depth += 1
    else if (text[i] === '}') depth -= 1
    if (depth === 0) {
      end = i
      break
    }
  }
  if (end < 0) throw new Error('未找到完整的 JSON 对象')
  return JSON.parse(text.slice(start, end + 1))
}

function layerText(value) {
  if (Array.isArray(value)) return value.join('; ')
  if (value === undefined || value === null || value === '') return ''
  return String(value)
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function readLayerReply(reply) {
  const data = extractJsonObject(reply)
  const l1 = data?.layer1_adjust ?? {}
  const l2 = data?.layer2_patch ?? {}
  const l3 = data?.layer3_patch ?? {}
  return {
    layer1Tone: layerText(l1.tone),
    layer1NarrativeStyle: layerText(l1.narrative_style),
    layer2UnresolvedThreads: layerText(l2.unresolved_threads),
    layer2ArcPhase: layerText(l2.arc_phase),
    layer3Location: layerText(l3.location),
    layer3Time: layerText(l3.time),
    layer3EmotionalBaseline: layerText(l3.emotional_baseline),
    layer3SceneStatus: layerText(l3.scene_status),
  }
}

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function chapterSummaryPrompt(text) {
  return [
    '请为以下小说内容生成一个简洁的摘要（50字以内）：',
    '',
    text,
    '',
    '要求：',
    '1. 概括主要情节',
    '2. 突出关键事件',
    '3. 50字以内',
    '4. 只返回摘要，不要其他文字',
  ].join('\n')
}

const SUMMARY_LENGTH = 100

// For tests: the prompt and the reading of its reply are checked on their own, without the service.
export function readSummaryReply(reply) {
  return reply.trim().slice(0, SUMMARY_LENGTH)
}

export function analyzeChapterLayers(chat, text, previousSummary) {
  return collectStreamedReply(chat, {
    prompt: layerAnalysisPrompt(text, previousSummary),
    source: 'other',
    timeoutMs: LAYER_ANALYSIS_TIMEOUT_MS,
    timeoutError: 'Layer 分析超时',
    read: readLayerReply,
    replyError: 'Layer 数据解析失败',
    badReplyLine: '解析 Layer JSON 失败:',
  })
}

export function generateChapterSummary(chat, text) {
  return collectStreamedReply(chat, {
    prompt: chapterSummaryPrompt(text),
    source: 'summary',
    timeoutMs: CHAPTER_SUMMARY_TIMEOUT_MS,
    timeoutError: '摘要生成超时',
    read: readSummaryReply,
  })
}
