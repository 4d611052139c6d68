// A chapter of two thousand paragraphs: in the chapter editor and on the AI edit screen the
// title, the toolbar and the save button stay in view wherever the caret goes (Ctrl+Home too,
// pressed the moment the text takes the focus), and a click where they are seen reaches them
// without scrolling back; a failure's notice shown meanwhile covers none of them.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, routeOf, seedBook } from '../support/app'
import { FAULT_MESSAGE } from '../../composables/useFaultNotice'

const baseUrl = inject('baseUrl')
const COUNT = 2000
const paragraph = (n) => `第${n}段，夜色渐浓。`
let browser
let page
let bookId
let chapterId

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl, { path: '/home' }))
  page.setDefaultTimeout(10_000)
  // A load of its own, so the interface reads the signed-in writer at its start.
  await page.reload()
  await page.getByRole('navigation', { name: '主导航' }).waitFor()
  answerDialogs(page, { confirm: true })
  bookId = await seedBook(page, '长章之书')
  const content = Array.from({ length: COUNT }, (_, i) => `<p>${paragraph(i + 1)}</p>`).join('')
  chapterId = Number(await invoke(page, 'create_chapter', { bookId, title: '长章', content, chapterIndex: 1 }))
})
afterAll(async () => {
  await browser?.close()
})

const editorArea = () => page.locator('.ink-editor-content')
const tool = (name) => page.getByRole('toolbar', { name: '编辑工具栏' }).getByRole('button', { name })
const LOAD = { timeout: 30_000 }

// Whether the pointer finds the element at its centre as the window shows it now, unscrolled.
const seen = (locator) =>
  locator.evaluate((el) => {
    const box = el.getBoundingClientRect()
    const x = box.left + box.width / 2
    const y = box.top + box.height / 2
    if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false
    const hit = document.elementFromPoint(x, y)
    return hit !== null && (hit === el || el.contains(hit))
  })

// By its opening: the last one gains the text typed at its end.
const paragraphAt = (n) => editorArea().locator('p', { hasText: new RegExp(`^${paragraph(n)}`) })

async function clickWhereSeen(locator) {
  const box = await locator.boundingBox()
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
}

// Sends the caret to the end and back to the start, checking what stays in view each time.
async function travel(header) {
  await paragraphAt(1).click()
  await page.keyboard.press('Control+End')
  await expect.poll(() => seen(paragraphAt(COUNT)), LOAD).toBe(true)
  for (const locator of header()) expect(await seen(locator)).toBe(true)
  // The text takes the focus again (as when the writer comes back to the window) and the key
  // follows at once: the caret is the writer's, not one the browser put back on focusing.
  await editorArea().evaluate((el) => {
    el.blur()
    el.focus()
  })
  await page.keyboard.press('Control+Home')
  await expect.poll(() => seen(paragraphAt(1))).toBe(true)
  for (const locator of header()) expect(await seen(locator)).toBe(true)
  await page.keyboard.press('Control+End')
  await expect.poll(() => seen(paragraphAt(COUNT))).toBe(true)
}

describe('a long chapter', () => {
  it('keeps the chapter editor\'s title, toolbar and save button in view at its end and its start', async () => {
    await goTo(page, `/writing/chapter/${bookId}/${chapterId}`)
    await expect.poll(() => paragraphAt(COUNT).count(), LOAD).toBe(1)
    const save = page.getByRole('button', { name: '保存', exact: true })
    await travel(() => [page.getByPlaceholder('章节标题'), tool('加粗 (Ctrl+B)'), tool('有序列表'), save])
    await page.keyboard.type('完')
    await clickWhereSeen(save)
    await expect
      .poll(async () => (await invoke(page, 'get_chapter', { id: chapterId })).content.endsWith(`<p>${paragraph(COUNT)}完</p>`), LOAD)
      .toBe(true)
    expect(await page.getByText('● 未保存').count()).toBe(0)
  })

  it('keeps the AI edit screen\'s toolbar, instruction and save button in view at its end and its start', async () => {
    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '长章' }).click()
    await expect.poll(() => routeOf(page)).toBe('/writing')
    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await expect.poll(() => routeOf(page)).toBe('/writing/edit')
    await expect.poll(() => paragraphAt(COUNT).count(), LOAD).toBe(1)
    const back = page.getByRole('button', { name: '保存并返回' })
    const instruction = page.getByPlaceholder("输入AI编辑指令，如：'让这段描写更生动'")
    await travel(() => [tool('加粗 (Ctrl+B)'), instruction, back])
    await page.keyboard.type('终')
    await clickWhereSeen(back)
    await expect.poll(() => routeOf(page), LOAD).toBe('/writing')
    await expect
      .poll(async () => {
        // A long chapter lays out only what is near the view: the last paragraph is read there.
        const last = page.locator('[data-test="writing-text"] p').last()
        await last.scrollIntoViewIfNeeded()
        return last.innerText()
      }, LOAD)
      .toBe(`${paragraph(COUNT)}完终`)
  })

  it('leaves the AI edit screen\'s toolbar, instruction and save button in view and reachable under a failure\'s notice', async () => {
    await page.getByRole('button', { name: '✏️ 编辑' }).click()
    await expect.poll(() => routeOf(page)).toBe('/writing/edit')
    await expect.poll(() => paragraphAt(COUNT).count(), LOAD).toBe(1)
    // A failure no screen caught.
    await page.evaluate(() => {
      Promise.reject(new Error('无人处理'))
    })
    const notice = page.getByRole('status').filter({ hasText: FAULT_MESSAGE })
    await expect.poll(() => notice.isVisible()).toBe(true)
    const back = page.getByRole('button', { name: '保存并返回' })
    const instruction = page.getByPlaceholder("输入AI编辑指令，如：'让这段描写更生动'")
    const box = await notice.boundingBox()
    for (const locator of [tool('加粗 (Ctrl+B)'), tool('有序列表'), instruction, back]) {
      expect(await seen(locator)).toBe(true)
      const other = await locator.boundingBox()
      const apart =
        box.x + box.width <= other.x || other.x + other.width <= box.x ||
        box.y + box.height <= other.y || other.y + other.height <= box.y
      expect(apart).toBe(true)
    }
    await clickWhereSeen(back)
    await expect.poll(() => routeOf(page), LOAD).toBe('/writing')
  })
})
