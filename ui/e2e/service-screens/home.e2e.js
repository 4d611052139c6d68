import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo } from '../support/app'
import { failing, requests, setScript } from '../support/service'
import { PICTURE_ORIGIN, idea, ideas, openScreen, poll, tool } from './screens'

const baseUrl = inject('baseUrl')
let browser
let page

const TYPES = ['开头生成', '情节生成', '角色生成', '对话生成', '场景生成', '描写生成', '神秘生成', '', '大纲生成']
const ICONS = ['✍️', '📖', '👤', '💬', '🏞️', '🎨', '🤖', '🤖']

const script = (tools) => ({
  GetHotIdeas: { reply: { ideas: [idea(1, { book_image: '', book_type: '科幻' }), ...ideas(2, 19)] } },
  GetTools: tools,
})

beforeAll(async () => {
  await setScript(baseUrl, script({ reply: { tools: TYPES.map((type, i) => tool(i + 1, type)) } }))
  ;({ browser, page } = await openScreen(baseUrl, '/home'))
})
afterAll(async () => {
  await browser?.close()
})

describe('home screen', () => {
  it('shows six of twenty ideas and eight of nine tools with their type icons', async () => {
    const cards = page.locator('[data-test="idea-card"]')
    await poll(() => cards.count()).toBe(6)
    const tiles = page.locator('[data-test="tool-tile"]')
    await poll(() => tiles.count()).toBe(8)
    expect(await page.locator('[data-test="tool-icon"]').allTextContents()).toEqual(ICONS)
    expect(await page.locator('[data-test="tool-count"]').textContent()).toBe('9个工具')
    expect(await page.getByRole('link', { name: '查看更多' }).count()).toBe(1)

    // The idea without a picture shows its genre on the cover, the others their picture.
    const first = cards.nth(0)
    expect(await first.locator('img').count()).toBe(0)
    expect(await first.textContent()).toContain('科幻')
    expect(await cards.nth(1).locator('img').getAttribute('src')).toBe(`${PICTURE_ORIGIN}/covers/2.jpg`)

    const asked = await requests(baseUrl, 'GetHotIdeas')
    expect(asked.map((r) => [r.request.page, r.request.page_size])).toEqual([[1, 20]])
  })

  it('says when the tools fail and loads again on retry', async () => {
    await setScript(baseUrl, script(failing('UNAVAILABLE', 'down')))
    // Leaving and coming back loads again.
    await goTo(page, '/feedback')
    await poll(() => page.locator('[data-test="tool-tile"]').count()).toBe(0)
    await goTo(page, '/home')
    await poll(() => page.getByText('加载失败，请检查网络连接').count()).toBe(1)
    expect(await page.locator('[data-test="tool-tile"]').count()).toBe(0)
    // The ideas section is not touched by the tools' failure.
    await poll(() => page.locator('[data-test="idea-card"]').count()).toBe(6)

    await setScript(baseUrl, script({ delayMs: 700, reply: { tools: [tool(1, '续写生成')] } }))
    await page.getByRole('button', { name: '重试' }).click()
    await poll(() => page.getByText('加载中...').count()).toBe(1)
    await poll(() => page.locator('[data-test="tool-icon"]').allTextContents()).toEqual(['➡️'])
    expect(await page.getByText('加载失败，请检查网络连接').count()).toBe(0)
    expect(await page.locator('[data-test="tool-count"]').textContent()).toBe('1个工具')
  })
})
