import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { openApp, invoke } from '../support/app'
import { failing, releaseStalled, requests, setScript } from '../support/service'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  // A screen that asks the service nothing, so only the test's own calls are recorded.
  ;({ browser, page } = await openApp(baseUrl, { path: '/books' }))
})
afterAll(async () => {
  await browser?.close()
})

// Runs a stream command in the page and collects its chunk events until the command answers.
async function streamed(page, args) {
  return page.evaluate(async (args) => {
    const chunks = []
    const stop = await window.__penlark.listen('deepseek-stream-chunk', (e) => chunks.push(e.payload))
    const answer = await window.__penlark.invoke('chat_with_deepseek_stream', args).then(
      () => 'ok',
      (error) => `error: ${error}`,
    )
    await stop()
    return { answer, chunks }
  }, args)
}

describe('the scripted writing service behind the real client', () => {
  it('answers unary methods as scripted and records what it was asked', async () => {
    await setScript(baseUrl, {
      GetHotIdeas: { reply: { ideas: [{ id: 7, book_name: '雾城', book_type: '悬疑' }] } },
      GetToolNodes: [
        { match: { tool_id: 2 }, reply: { nodes: [{ node_id: 'topic', type: 'input' }] } },
        failing('NOT_FOUND', 'no such tool'),
      ],
    })
    const ideas = await invoke(page, 'get_hot_ideas', { page: 2, pageSize: 10 })
    expect(ideas.map((i) => [i.id, i.book_name, i.book_type])).toEqual([[7, '雾城', '悬疑']])
    expect((await invoke(page, 'get_tool_nodes', { toolId: 2 })).map((n) => n.node_id)).toEqual(['topic'])
    await expect(invoke(page, 'get_tool_nodes', { toolId: 3 })).rejects.toThrow(/no such tool/)

    const asked = await requests(baseUrl)
    expect(asked.map((r) => r.method)).toEqual(['GetHotIdeas', 'GetToolNodes', 'GetToolNodes'])
    expect(asked[0].request).toMatchObject({ page: 2, page_size: 10, status: 1 })
    expect(asked[2].request.tool_id).toBe('3')
  })

  it('picks the chat reply by the prompt\'s leading text and streams its chunks in order', async () => {
    await setScript(baseUrl, {
      ChatWithDeepSeekStream: [
        { prefix: '续写', chunks: ['第一段', '第二段', '第三段'], betweenMs: 5 },
        { prefix: '总结', error: { code: 'UNAVAILABLE', message: '模型忙' } },
      ],
    })
    const story = await streamed(page, { prompt: '续写：雨夜', useSystem: false })
    expect(story.answer).toBe('ok')
    expect(story.chunks.map((c) => [c.content, c.is_end, c.sequence])).toEqual([
      ['第一段', false, 1],
      ['第二段', false, 2],
      ['第三段', false, 3],
      ['', true, 4],
    ])
    const summary = await streamed(page, { prompt: '总结本章', useSystem: false })
    expect(summary.answer).toMatch(/^error: .*模型忙/)
    const other = await streamed(page, { prompt: '别的', useSystem: false })
    expect(other.answer).toMatch(/UNIMPLEMENTED|no scripted reply/)
    const prompts = (await requests(baseUrl, 'ChatWithDeepSeekStream')).map((r) => r.request.prompt)
    expect(prompts).toEqual(['续写：雨夜', '总结本章', '别的'])
  })

  it('holds a stalled stream until released', async () => {
    await setScript(baseUrl, { ChatWithDeepSeekStream: { chunks: ['前', '后'], stallAfter: 1 } })
    await page.evaluate(async () => {
      window.__stalled = { chunks: [], done: false }
      await window.__penlark.listen('deepseek-stream-chunk', (e) => window.__stalled.chunks.push(e.payload.content))
      window.__penlark
        .invoke('chat_with_deepseek_stream', { prompt: '慢', useSystem: false })
        .finally(() => (window.__stalled.done = true))
    })
    await expect.poll(() => page.evaluate(() => window.__stalled.chunks)).toEqual(['前'])
    expect(await page.evaluate(() => window.__stalled.done)).toBe(false)
    await releaseStalled(baseUrl)
    await expect.poll(() => page.evaluate(() => window.__stalled.done)).toBe(true)
    expect(await page.evaluate(() => window.__stalled.chunks)).toEqual(['前', '后', ''])
  })

  it('refuses a faulty script and keeps the one it had', async () => {
    await setScript(baseUrl, { SubmitFeedback: { reply: { success: true, message: '收到' } } })
    await expect(setScript(baseUrl, { SubmitFeedback: { reply: { no_such_field: 1 } } })).rejects.toThrow(
      /SubmitFeedback: reply/,
    )
    await expect(setScript(baseUrl, { NoSuchMethod: {} })).rejects.toThrow(/unknown method/)
    const answer = await invoke(page, 'submit_feedback', {
      userId: 1,
      content: '这是一条足够长的建议内容',
      feedbackType: 'suggestion',
    })
    expect(answer).toMatchObject({ success: true, message: '收到' })
  })
})
