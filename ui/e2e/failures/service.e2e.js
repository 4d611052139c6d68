// The idea and tool screens when the writing service or a command fails: each says so in its
// own words, offers its retry, and keeps what the writer typed.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, failCommand, goTo, invoke, restoreCommands, routeOf } from '../support/app'
import { failing, requests, setScript } from '../support/service'
import { idea, ideas, openScreen, poll, tool } from '../service-screens/screens'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs

const DETAIL = idea(7, { book_name: '江湖夜雨', book_type: '武侠', book_image: '', book_intro: '十年灯。' })
const NODES = [{ id: 1, node_id: 'topic', type: 'input', label: '主题', required: true, sort: 1 }]
const TOOLS = { GetTools: { reply: { tools: [tool(5, '开头生成', { title: '开篇助手' })] } } }
const FORM = {
  ...TOOLS,
  GetToolNodes: { match: { tool_id: 5 }, reply: { nodes: NODES } },
  GetEnabledSensitiveWords: { reply: { words: [] } },
}

beforeAll(async () => {
  await setScript(baseUrl, { GetHotIdeas: failing() })
  ;({ browser, page } = await openScreen(baseUrl, '/hot-ideas'))
  dialogs = answerDialogs(page)
})
afterEach(() => restoreCommands(baseUrl))
afterAll(async () => {
  await browser?.close()
})

// Leaves for the shelf and comes back, so the screen is made anew.
async function reopen(path) {
  await goTo(page, '/books')
  await poll(() => routeOf(page)).toBe('/books')
  await goTo(page, path)
  await poll(() => routeOf(page)).toBe(path)
}

describe('trending ideas when the service fails', () => {
  it('offers a retry of the list that asks for page 1 again', async () => {
    await poll(() => page.getByText('加载失败，请检查网络连接').count()).toBe(1)
    await setScript(baseUrl, { GetHotIdeas: { reply: { ideas: ideas(1, 10) } } })
    await page.getByRole('button', { name: '重试' }).click()
    await poll(() => page.locator('[data-test="idea-card"]').count()).toBe(10)
    expect((await requests(baseUrl, 'GetHotIdeas')).map((r) => r.request.page)).toEqual([1])
  })

  it('says when there are no ideas', async () => {
    await setScript(baseUrl, { GetHotIdeas: { reply: { ideas: [] } } })
    await reopen('/hot-ideas')
    await poll(() => page.getByText('暂无热门灵感').count()).toBe(1)
  })

  it('offers a retry of a detail that failed', async () => {
    await setScript(baseUrl, { GetHotIdeaDetail: failing() })
    await reopen('/inspiration/detail/7')
    await poll(() => page.getByText('加载失败，请稍后重试').count()).toBe(1)
    await setScript(baseUrl, { GetHotIdeaDetail: { match: { id: 7 }, reply: { idea: DETAIL } } })
    await page.getByRole('button', { name: '重试' }).click()
    await poll(() => page.locator('[data-test="idea-intro"]').innerText()).toBe('十年灯。')
  })

  it('stays on the idea when its book cannot be made', async () => {
    const before = await invoke(page, 'get_books')
    await failCommand(baseUrl, 'create_book', 'database is locked')
    await page.getByRole('button', { name: '马上创作' }).click()
    await poll(() => dialogs.seen.map((d) => d.message)).toEqual(['创建书籍失败，请稍后重试'])
    expect(routeOf(page)).toBe('/inspiration/detail/7')
    expect(await invoke(page, 'get_books')).toEqual(before)
  })
})

describe('writing tools when the service or a command fails', () => {
  const topic = () => page.getByRole('textbox').first()

  it('keeps the form and its input when the connection check fails', async () => {
    await setScript(baseUrl, FORM)
    await reopen('/tools/usage/5')
    await poll(() => page.getByRole('heading', { name: '开篇助手' }).count()).toBe(1)
    await topic().fill('雨夜渡江')
    await setScript(baseUrl, { ...FORM, GetTools: failing() })
    await page.getByRole('button', { name: '生成内容' }).click()
    await poll(() => page.getByRole('alert').innerText()).toContain('无法连接到服务器，请检查网络连接')
    expect(routeOf(page)).toBe('/tools/usage/5')
    expect(await topic().inputValue()).toBe('雨夜渡江')
    expect(await requests(baseUrl, 'GenerateWithToolStream')).toEqual([])
  })

  it('leaves the form empty for a tool that is not listed', async () => {
    await setScript(baseUrl, { ...TOOLS, GetToolNodes: { reply: { nodes: [] } }, GetEnabledSensitiveWords: { reply: { words: [] } } })
    await reopen('/tools/usage/99')
    await poll(() => requests(baseUrl, 'GetTools').then((r) => r.length)).toBe(1)
    expect(await page.getByRole('heading', { name: '开篇助手' }).count()).toBe(0)
    expect(await page.getByRole('textbox').count()).toBe(0)
  })

  // What the result screen shows for each way a generation goes wrong; "重试" then generates
  // again with the same parameters.
  it.each([
    {
      way: 'a stream error event',
      stream: { chunks: ['半句'], error: { code: 'RESOURCE_EXHAUSTED', message: '额度已用完' } },
      fail: null,
    },
    { way: 'the command failing', stream: { chunks: ['不会到'] }, fail: 'service unreachable' },
  ])('shows the error of $way and generates again on 重试', async ({ stream, fail }) => {
    await setScript(baseUrl, { ...FORM, GenerateWithToolStream: { match: { tool_id: 5 }, ...stream } })
    await reopen('/tools/usage/5')
    await poll(() => page.getByRole('heading', { name: '开篇助手' }).count()).toBe(1)
    await topic().fill('雨夜渡江')
    if (fail) await failCommand(baseUrl, 'generate_with_tool_stream', fail)
    await page.getByRole('button', { name: '生成内容' }).click()
    await poll(() => routeOf(page)).toBe('/tools/result/5')
    const alert = page.getByRole('alert')
    await poll(() => alert.count()).toBe(1)
    // The event's own message stays when the command then fails too.
    expect(await alert.innerText()).toContain(fail ? '生成失败，请稍后重试' : '额度已用完')

    await restoreCommands(baseUrl)
    await setScript(baseUrl, { ...FORM, GenerateWithToolStream: { match: { tool_id: 5 }, chunks: ['重来的', '一句。'] } })
    await alert.getByRole('button', { name: '重试' }).click()
    await poll(() => page.locator('[data-test="tool-result-text"]').innerText()).toBe('重来的一句。')
    const [again] = await requests(baseUrl, 'GenerateWithToolStream')
    expect(JSON.stringify(again.request)).toContain('雨夜渡江')
  })
})
