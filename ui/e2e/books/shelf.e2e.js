import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, invoke, openApp, routeOf, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl, { path: '/books' }))
  page.setDefaultTimeout(5000)
  dialogs = answerDialogs(page)
})
afterAll(async () => {
  await browser?.close()
})

const books = () => invoke(page, 'get_books')
const card = (title) => page.getByRole('article', { name: title, exact: true })
const editDialog = () => page.getByRole('dialog')

describe('the shelf', () => {
  it('starts empty and creates one book however often Enter is pressed', async () => {
    await expect.poll(() => page.getByText('书架空空如也').count()).toBe(1)
    await page.getByRole('button', { name: '✎ 创建第一本书' }).click()
    await expect.poll(() => editDialog().getByRole('heading').innerText()).toBe('新建书籍')
    await page.getByPlaceholder('请输入书名').fill('  长夜  ')
    await page.getByPlaceholder('如：玄幻、都市、仙侠...').fill('玄幻')
    await page.getByPlaceholder('请输入书籍简介').fill('一段旅程')
    await page.getByPlaceholder('如：玄幻、都市、仙侠...').focus()
    await page.keyboard.press('Enter')
    await page.keyboard.press('Enter')
    await expect.poll(() => editDialog().count()).toBe(0)
    await expect.poll(() => card('长夜').count()).toBe(1)

    const stored = await books()
    expect(stored).toHaveLength(1)
    expect(stored[0]).toMatchObject({ title: '长夜', description: '一段旅程', type_name: '玄幻' })
    await expect.poll(() => page.locator('[data-test="shelf-figures"]').innerText()).toMatch(/1本书.*0本完结.*0个章节/s)
  })

  it('refuses an empty title with its alert', async () => {
    await page.getByRole('button', { name: '+ 新建书籍' }).click()
    await page.getByPlaceholder('请输入书名').fill('   ')
    await page.getByRole('button', { name: '创建', exact: true }).click()
    await expect.poll(() => dialogs.seen.at(-1)?.message).toBe('请输入书名')
    await page.getByRole('button', { name: '取消' }).click()
    expect(await books()).toHaveLength(1)
  })

  it('opens the new-book form ready for typing and keeps typed text from a stray click or Esc', async () => {
    const asked = () => dialogs.seen.filter((d) => d.message === '输入的内容尚未保存，确定要关闭吗？').length
    const title = page.getByPlaceholder('请输入书名')
    const focused = () => title.evaluate((el) => el === document.activeElement)
    // Untouched, the form closes on the backdrop without a question.
    await page.getByRole('button', { name: '+ 新建书籍' }).click()
    await expect.poll(focused).toBe(true)
    await page.mouse.click(8, 8)
    await expect.poll(() => editDialog().count()).toBe(0)

    await page.getByRole('button', { name: '+ 新建书籍' }).click()
    await expect.poll(focused).toBe(true)
    await page.keyboard.type('夜航')
    dialogs.answers.confirm = false
    await page.mouse.click(8, 8)
    await expect.poll(asked).toBe(1)
    await page.keyboard.press('Escape')
    await expect.poll(asked).toBe(2)
    expect(await editDialog().count()).toBe(1)
    expect(await title.inputValue()).toBe('夜航')
    dialogs.answers.confirm = true
    await page.keyboard.press('Escape')
    await expect.poll(() => editDialog().count()).toBe(0)
    expect(asked()).toBe(3)
    expect(await books()).toHaveLength(1)
  })

  it('keeps the form open on the Esc that ends an input method\'s composition', async () => {
    const seen = dialogs.seen.length
    await page.getByRole('button', { name: '+ 新建书籍' }).click()
    const title = page.getByPlaceholder('请输入书名')
    await title.click()
    // As engines send it: composing (Chromium, Firefox), or only the key code 229 (WebKit,
    // whose composition has ended by the time the key arrives).
    for (const init of [{ isComposing: true, keyCode: 229 }, { isComposing: false, keyCode: 229 }]) {
      const taken = await title.evaluate((el, init) => {
        const end = () => el.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }))
        el.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }))
        if (!init.isComposing) end()
        const key = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init })
        el.dispatchEvent(key)
        if (init.isComposing) end()
        return key.defaultPrevented
      }, init)
      expect(taken).toBe(false)
      // One more round trip lets the page render whatever the key did.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)))
      expect(await editDialog().count()).toBe(1)
    }
    await page.keyboard.press('Escape')
    await expect.poll(() => editDialog().count()).toBe(0)
    expect(dialogs.seen.length).toBe(seen)
  })

  it('edits the title and description and leaves the type alone', async () => {
    const [book] = await books()
    await card('长夜').hover()
    await card('长夜').getByRole('button', { name: '编辑' }).click()
    await expect.poll(() => page.getByPlaceholder('请输入书名').inputValue()).toBe('长夜')
    await page.getByPlaceholder('请输入书名').fill('长夜将明')
    await page.getByPlaceholder('如：玄幻、都市、仙侠...').fill('都市')
    await page.getByPlaceholder('请输入书籍简介').fill('')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(() => card('长夜将明').count()).toBe(1)
    const stored = await invoke(page, 'get_book', { id: book.id })
    expect(stored).toMatchObject({ title: '长夜将明', description: '', type_name: '玄幻' })
    await expect.poll(() => card('长夜将明').innerText()).toContain('暂无简介')
  })

  it('searches titles and descriptions and clears the filter', async () => {
    await seedBook(page, '星河', { description: '远方的 Voyage' })
    // A reload remounts the shelf for certain; two hash changes in a row may be folded into one.
    await page.reload()
    await expect.poll(() => page.getByRole('article').count()).toBe(2)
    const search = page.getByPlaceholder('搜索书名或简介...')
    await search.fill('voyage')
    await expect.poll(() => page.getByRole('article').allInnerTexts()).toEqual([expect.stringContaining('星河')])
    await expect.poll(() => page.getByText('找到 1 本书').count()).toBe(1)
    await search.fill('没有这本')
    await expect.poll(() => page.getByText('未找到匹配的书籍').count()).toBe(1)
    await page.getByRole('button', { name: '清除筛选' }).click()
    await expect.poll(() => page.getByRole('article').count()).toBe(2)
    await search.fill('   ')
    await expect.poll(() => page.getByText('找到 2 本书').count()).toBe(1)
    await page.getByRole('button', { name: '清除搜索' }).click()
  })

  it('deletes a book only when confirmed', async () => {
    await card('星河').hover()
    await card('星河').getByRole('button', { name: '删除' }).click()
    const confirm = page.getByRole('alertdialog', { name: '确认删除' })
    await expect.poll(() => confirm.innerText()).toContain('《星河》')
    await confirm.getByRole('button', { name: '取消' }).click()
    expect((await books()).map((b) => b.title).sort()).toEqual(['星河', '长夜将明'].sort())

    await card('星河').hover()
    await card('星河').getByRole('button', { name: '删除' }).click()
    await confirm.getByRole('button', { name: '确认删除' }).click()
    await expect.poll(() => card('星河').count()).toBe(0)
    expect((await books()).map((b) => b.title)).toEqual(['长夜将明'])
  })

  it('opens a book for writing and offers a new book from the palette', async () => {
    await card('长夜将明').click()
    await expect.poll(() => routeOf(page)).toBe('/writing')
    await page.keyboard.press('Control+k')
    await page.getByPlaceholder('输入命令或搜索...').fill('新建')
    await page.keyboard.press('Enter')
    await expect.poll(() => routeOf(page)).toBe('/books')
    await expect.poll(() => editDialog().getByRole('heading').innerText()).toBe('新建书籍')
    await page.getByRole('button', { name: '取消' }).click()
  })
})
