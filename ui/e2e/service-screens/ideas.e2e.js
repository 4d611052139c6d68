import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, invoke } from '../support/app'
import { requests, setScript } from '../support/service'
import { idea, ideas, openScreen, poll } from './screens'

const baseUrl = inject('baseUrl')
let browser
let page

const INTRO = '少年离开山村。\n他在城里找到了师父。\n\n故事从此开始。'
const PLAIN = idea(31, { book_name: '无图之城', book_type: '都市', book_image: '', book_intro: INTRO })

beforeAll(async () => {
  await setScript(baseUrl, {
    GetHotIdeas: [
      { match: { page: 1 }, reply: { ideas: [PLAIN, ...ideas(1, 9)] } },
      { match: { page: 2 }, delayMs: 800, reply: { ideas: ideas(10, 3) } },
    ],
    GetHotIdeaDetail: [{ match: { id: 31 }, reply: { idea: PLAIN } }],
  })
  ;({ browser, page } = await openScreen(baseUrl, '/hot-ideas'))
})
afterAll(async () => {
  await browser?.close()
})

describe('trending ideas', () => {
  it('pages by ten when scrolled near the end and says when there is no more', async () => {
    const cards = page.locator('[data-test="idea-card"]')
    await poll(() => cards.count()).toBe(10)
    expect(await page.getByText('没有更多数据了').count()).toBe(0)
    // The idea without a picture shows its genre's first character.
    expect(await cards.nth(0).locator('[data-test="idea-placeholder"]').textContent()).toBe('都')

    const list = page.locator('[data-test="idea-list"]')
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight))
    await poll(() => page.locator('[data-test="idea-skeleton"]').count()).toBe(4)
    // Scrolling on while the page loads asks for nothing more.
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight - el.clientHeight - 10))
    await poll(() => cards.count()).toBe(13)
    await poll(() => page.getByText('没有更多数据了').count()).toBe(1)
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight))

    const asked = await requests(baseUrl, 'GetHotIdeas')
    expect(asked.map((r) => [r.request.page, r.request.page_size])).toEqual([
      [1, 10],
      [2, 10],
    ])
  })

  it('makes a book of an idea without a picture and opens it for writing', async () => {
    const before = (await invoke(page, 'get_books')).length
    await page.locator('[data-test="idea-card"]').nth(0).click()
    await poll(() => page.url()).toMatch(/#\/inspiration\/detail\/31$/)
    const intro = page.locator('[data-test="idea-intro"]')
    await poll(() => intro.innerText()).toBe(INTRO)
    expect(await page.getByText('灵感 ID: 31').count()).toBe(1)

    await page.getByRole('button', { name: '马上创作' }).click()
    await poll(() => page.url()).toMatch(/#\/writing$/)
    const books = await invoke(page, 'get_books')
    expect(books.length).toBe(before + 1)
    const made = books.find((b) => b.title === '无图之城')
    expect(made).toMatchObject({ description: INTRO, cover_url: null, type_name: '都市' })
    // It is the current book: a story-bible screen reached without a reload names it.
    await goTo(page, '/writing/foreshadowing')
    await poll(() => page.getByText('无图之城').count()).toBeGreaterThan(0)
  })

  it('creates nothing while signed out and asks to sign in', async () => {
    const before = (await invoke(page, 'get_books')).length
    await goTo(page, '/inspiration/detail/31')
    const create = page.getByRole('button', { name: '马上创作' })
    await create.waitFor()
    await page.evaluate(() => localStorage.removeItem('isAuthenticated'))
    const alerted = new Promise((resolve) => page.once('dialog', (d) => resolve(d.message()) || d.dismiss()))
    await create.click()
    expect(await alerted).toBe('请先登录')
    await poll(() => page.url()).toMatch(/#\/login$/)
    expect((await invoke(page, 'get_books')).length).toBe(before)
  })
})
