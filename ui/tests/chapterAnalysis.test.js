// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  analyzeChapterLayers,
  chapterSummaryPrompt,
  generateChapterSummary,
  layerAnalysisPrompt,
  readLayerReply,
  readSummaryReply,
} from '../services/chapterAnalysis'
import { collectStreamedReply, isRequestLive } from '../services/streamedReply'
import { fakeChat, settle } from './fakeChat'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const LAYER_JSON =
  '{"layer1_adjust":{"tone":"压抑","narrative_style":"冷峻"},' +
  '"layer2_patch":{"unresolved_threads":["断剑","旧约"],"arc_phase":"起"},' +
  '"layer3_patch":{"location":"渡口","time":"夜","scene_status":"对峙","emotional_baseline":""}}'

const LAYERS = {
  layer1Tone: '压抑',
  layer1NarrativeStyle: '冷峻',
  layer2UnresolvedThreads: '断剑; 旧约',
  layer2ArcPhase: '起',
  layer3Location: '渡口',
  layer3Time: '夜',
  layer3EmotionalBaseline: '',
  layer3SceneStatus: '对峙',
}

describe('the layer analysis prompt and reply', () => {
  it('writes the template with its skeleton, requirements and the previous summary', () => {
    const fence = '```'
    expect(layerAnalysisPrompt('正文', '上回')).toBe(
      [
        '【当前章节正文】',
        '正文',
        '',
        '【任务类型】：信息提取（非创作、非总结、非再诠释）',
        '',
        '返回 JSON 格式：',
        '{',
        '  "layer1_adjust": {',
        '    "tone": "氛围描述",',
        '    "narrative_style": "叙事风格"',
        '  },',
        '  "layer2_patch": {',
        '    "unresolved_threads": "未解决的线索",',
        '    "arc_phase": "当前剧情阶段"',
        '  },',
        '  "layer3_patch": {',
        '    "location": "场景位置",',
        '    "time": "时间",',
        '    "scene_status": "场景状态",',
        '    "emotional_baseline": "情感基线"',
        '  }',
        '}',
        '',
        '1. 所有字段必须来自正文内容',
        '2. 不允许推测正文中未出现的信息',
        '3. JSON 必须可直接解析',
        '4. 不要添加额外文本或解释',
        '5. 你必须只返回一个合法的 JSON 对象',
        '6. 禁止使用 Markdown',
        `7. 禁止使用 ${fence}json 或 ${fence}`,
        '8. 禁止在 JSON 前后输出任何字符（包括换行、解释、注释）',
        '9. 返回内容必须以 { 开始，以 } 结束',
        '',
        '上章摘要：上回',
        '',
        '只返回 JSON，不要其他文字。',
      ].join('\n'),
    )
    expect(layerAnalysisPrompt('正文').endsWith('以 } 结束\n\n只返回 JSON，不要其他文字。')).toBe(true)
  })

  it('reads the object however the reply wraps it', () => {
    const cases = [
      ['bare', LAYER_JSON],
      ['fenced json', '```json\n' + LAYER_JSON + '\n```'],
      ['fenced without closing', '```\n' + LAYER_JSON],
      ['json word', 'JSON\n' + LAYER_JSON],
      ['prose around', '好的，结果如下：' + LAYER_JSON + ' 以上。{'],
    ]
    for (const [name, reply] of cases) expect(readLayerReply(reply), name).toEqual(LAYERS)
    expect(readLayerReply('{"layer3_patch":{"emotional_baseline":["冷","静"]}}')).toMatchObject({
      layer1Tone: '',
      layer3EmotionalBaseline: '冷; 静',
    })
  })

  it('refuses a reply without an object or with one that does not close or parse', () => {
    for (const reply of ['没有对象', '{"a":{"b":1}', '{a:1}']) {
      expect(() => readLayerReply(reply), reply).toThrow()
    }
  })
})

describe('the summary', () => {
  it('asks in the fixed form and keeps the first 100 characters without dots', () => {
    expect(chapterSummaryPrompt('文')).toBe(
      '请为以下小说内容生成一个简洁的摘要（50字以内）：\n\n文\n\n要求：\n1. 概括主要情节\n' +
        '2. 突出关键事件\n3. 50字以内\n4. 只返回摘要，不要其他文字',
    )
    expect(readSummaryReply('  ' + '字'.repeat(150) + '\n')).toBe('字'.repeat(100))
  })
})

describe('collecting a streamed reply', () => {
  it('sends the prompt with its source and id and joins only its own chunks', async () => {
    const chat = fakeChat()
    const result = generateChapterSummary(chat, '正文')
    await settle()
    const [req] = chat.requests
    expect(req).toMatchObject({ prompt: chapterSummaryPrompt('正文'), useSystem: false, systemPrompt: undefined, source: 'summary' })
    expect(isRequestLive(req.requestId)).toBe(true)
    chat.emit({ content: '别人', is_end: true, source: 'summary', requestId: 'someone-else' })
    chat.emit({ content: '无名', is_end: true, source: 'summary' })
    chat.reply(['夜', '渡'])
    await expect(result).resolves.toBe('夜渡')
    expect(chat.listenerCount()).toBe(0)
    expect(isRequestLive(req.requestId)).toBe(false)
  })

  it('times out with the request own text; the stale stream never reaches the next request', async () => {
    const chat = fakeChat()
    const first = analyzeChapterLayers(chat, '正文')
    const outcome = first.catch((e) => e)
    await settle()
    const stale = chat.requests[0]
    chat.emit({ content: '{"layer1_adjust":', is_end: false, requestId: stale.requestId })
    await vi.advanceTimersByTimeAsync(59_999)
    expect(isRequestLive(stale.requestId)).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect((await outcome).message).toBe('Layer 分析超时')

    const second = analyzeChapterLayers(chat, '正文')
    await settle()
    chat.reply(['}'], stale)
    chat.reply([LAYER_JSON])
    await expect(second).resolves.toEqual(LAYERS)
  })

  it('gives each request its time-out', async () => {
    const chat = fakeChat()
    const summary = generateChapterSummary(chat, 'x').catch((e) => e.message)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(await summary).toBe('摘要生成超时')
  })

  it('fails a bad reply with its reply error and logs the raw reply', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const chat = fakeChat()
    const result = analyzeChapterLayers(chat, 'x').catch((e) => e.message)
    await settle()
    chat.reply(['没有对象'])
    expect(await result).toBe('Layer 数据解析失败')
    expect(console.error).toHaveBeenCalledWith('原始响应:', '没有对象')
    expect(console.error.mock.calls[0][0]).toBe('解析 Layer JSON 失败:')
  })

  it('fails at once with the command error, and with a failed subscription', async () => {
    const chat = fakeChat()
    const result = analyzeChapterLayers(chat, 'x').catch((e) => e)
    await settle()
    chat.requests[0].reject('流断了')
    expect(await result).toBe('流断了')
    expect(chat.listenerCount()).toBe(0)

    const refused = collectStreamedReply(
      { listenToDeepSeekChunk: () => Promise.reject('不能订阅'), chatWithDeepSeekStream: vi.fn() },
      { prompt: 'p', source: 'other', timeoutMs: 10, timeoutError: 't', read: (r) => r },
    )
    await expect(refused).rejects.toBe('不能订阅')
  })

  it('waits for the end mark even when the command has answered', async () => {
    const chat = fakeChat()
    const result = generateChapterSummary(chat, 'x').catch((e) => e.message)
    await settle()
    const req = chat.requests[0]
    chat.emit({ content: '半', is_end: false, requestId: req.requestId })
    req.resolve(null)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(await result).toBe('摘要生成超时')
  })
})
