// The shelf when its commands fail: the writer is told with the screen's own text, an open
// dialog stays open with what was typed, and nothing is lost or made twice.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, failCommand, goTo, invoke, openApp, restoreCommands, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs
const logged = []
const deletions = []

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl, {
    path: '/home',
    watch: (p) =>
      p.on('console', async (m) => {
        logged.push(m.text())
        if (m.text().startsWith('删除成功！')) deletions.push({ text: m.text(), counts: await m.args()[1].jsonValue() })
      }),
  }))
  page.setDefaultTimeout(5000)
  dialogs = answerDialogs(page)
  // The router hears a change of address only once its first screen is shown.
  await page.getByRole('navigation', { name: '主导航' }).waitFor({ timeout: 10_000 })
})
afterEach(() => restoreCommands(baseUrl))
afterAll(async () => {
  await browser?.close()
})

const alerts = () => dialogs.seen.filter((d) => d.type === 'alert').map((d) => d.message)
const card = (title) => page.getByRole('article', { name: title, exact: true })
const books = () => invoke(page, 'get_books')
const titleField = () => page.getByPlaceholder('请输入书名')
const descriptionField = () => page.getByPlaceholder('请输入书籍简介')

async function showShelf() {
  await goTo(page, '/home')
  await goTo(page, '/books')
  await expect.poll(() => page.getByRole('heading', { name: '我的书籍' }).count()).toBe(1)
}

describe('the shelf when a command fails', () => {
  it('says the books could not be loaded and logs why', async () => {
    await failCommand(baseUrl, 'get_books', '磁盘不可读')
    await showShelf()
    await expect.poll(alerts).toEqual(['加载书籍失败，请重试'])
    expect(logged.some((l) => l.startsWith('加载书籍失败:') && l.includes('磁盘不可读'))).toBe(true)
  })

  // Each way of writing a book: the failure's alert, the dialog still open with the input,
  // then the same press succeeds once the command works again.
  it.each([
    { way: 'create', cmd: 'create_book', open: '+ 新建书籍', press: '创建', said: '创建失败，请重试', title: '未竟之书' },
    { way: 'edit', cmd: 'update_book', open: '编辑', press: '保存', said: '保存失败，请重试', title: '改名之书' },
  ])('keeps the $way dialog open with the input when $cmd fails', async ({ cmd, open, press, said, title }) => {
    if (open === '编辑') await seedBook(page, '旧名')
    await showShelf()
    dialogs.seen.length = 0
    if (open === '编辑') {
      await card('旧名').hover()
      await card('旧名').getByRole('button', { name: '编辑' }).click()
    } else {
      await page.getByRole('button', { name: open }).click()
    }
    await titleField().fill(title)
    await descriptionField().fill('写到一半的简介')
    await failCommand(baseUrl, cmd, 'database is locked')
    const before = await books()

    await page.getByRole('button', { name: press, exact: true }).click()
    await expect.poll(alerts).toEqual([said])
    expect(await page.getByRole('dialog').count()).toBe(1)
    expect(await titleField().inputValue()).toBe(title)
    expect(await descriptionField().inputValue()).toBe('写到一半的简介')
    expect(await books()).toEqual(before)

    await restoreCommands(baseUrl, cmd)
    await page.getByRole('button', { name: press, exact: true }).click()
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0)
    await expect.poll(() => card(title).count()).toBe(1)
    expect((await books()).filter((b) => b.title === title)).toHaveLength(1)
  })

  it('keeps the book and the question open when the delete fails, then counts what a delete removed', async () => {
    const bookId = await seedBook(page, '待删之书')
    await invoke(page, 'create_chapter', { bookId, title: '一', content: '甲', chapterIndex: 1 })
    await invoke(page, 'create_chapter', { bookId, title: '二', content: '乙', chapterIndex: 2 })
    await showShelf()
    dialogs.seen.length = 0
    await failCommand(baseUrl, 'delete_book', 'database is locked')
    await card('待删之书').hover()
    await card('待删之书').getByRole('button', { name: '删除' }).click()
    const question = page.getByRole('alertdialog', { name: '确认删除' })
    await question.getByRole('button', { name: '确认删除' }).click()
    await expect.poll(alerts).toEqual(['删除失败，请重试'])
    expect(await question.count()).toBe(1)
    expect(await card('待删之书').count()).toBe(1)
    expect((await books()).some((b) => b.id === bookId)).toBe(true)

    await restoreCommands(baseUrl, 'delete_book')
    await question.getByRole('button', { name: '确认删除' }).click()
    await expect.poll(() => card('待删之书').count()).toBe(0)
    await expect.poll(() => deletions.length).toBe(1)
    const [{ text, counts }] = deletions
    expect(counts).toMatchObject({ books: 1, chapters: 2 })
    const total = Object.values(counts).reduce((sum, n) => sum + n, 0)
    expect(text.startsWith(`删除成功！共删除 ${total} 条记录:`)).toBe(true)
    expect(alerts()).toEqual(['删除失败，请重试'])
  })
})
