// A book of many chapters: the list makes only the cards near the view, yet counts them all,
// scrolls to every one of them and deletes from anywhere in it.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
const COUNT = 300
let browser
let page
let bookId

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  answerDialogs(page, { confirm: true })
  bookId = await seedBook(page, '长卷')
  await page.evaluate(
    async ([bookId, count]) => {
      for (let n = 1; n <= count; n += 1)
        await window.__penlark.invoke('create_chapter', { bookId, title: `第${n}章`, content: '字'.repeat(n), chapterIndex: n })
    },
    [bookId, COUNT],
  )
})
afterAll(async () => {
  await browser?.close()
})

const cards = () => page.getByRole('article')
const card = (title) => page.getByRole('article', { name: title, exact: true })
const scrollTo = (fraction) =>
  page.evaluate((fraction) => {
    const main = document.querySelector('.main-layout__content')
    main.scrollTop = (main.scrollHeight - main.clientHeight) * fraction
  }, fraction)

describe('a long chapter list', () => {
  it('counts every chapter but makes only the cards near the view', async () => {
    await goTo(page, `/writing/chapters/${bookId}`)
    await expect.poll(() => page.locator('[data-test="chapter-count"]').innerText()).toBe(`共 ${COUNT} 章`)
    await expect.poll(() => card('第1章').isVisible()).toBe(true)
    const made = await cards().count()
    expect(made).toBeGreaterThan(0)
    expect(made).toBeLessThan(COUNT / 2)
  })

  it('reaches the middle and the last chapter by scrolling', async () => {
    await scrollTo(0.5)
    await expect.poll(() => card('第150章').isVisible()).toBe(true)
    expect(await card('第1章').count()).toBe(0)
    await scrollTo(1)
    await expect.poll(() => card(`第${COUNT}章`).isVisible()).toBe(true)
    expect(await card(`第${COUNT}章`).innerText()).toContain('300字')
  })

  it('deletes a chapter at the end and the cards close up', async () => {
    await card('第298章').hover()
    await card('第298章').getByRole('button', { name: '删除章节' }).click()
    await expect.poll(() => page.locator('[data-test="chapter-count"]').innerText()).toBe(`共 ${COUNT - 1} 章`)
    await expect.poll(() => card('第298章').count()).toBe(0)
    await expect.poll(() => card(`第${COUNT}章`).isVisible()).toBe(true)
    expect((await invoke(page, 'get_chapters', { bookId })).length).toBe(COUNT - 1)
  })
})
