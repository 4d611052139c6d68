// The writer asks the AI to continue the story: the prompt the service receives carries the
// story bible in its fixed form, the text streams onto the screen, and unsaved text is never
// dropped without asking.
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest'
import { answerDialogs, invoke, routeOf, seedBook } from '../support/app'
import { requests, setScript } from '../support/service'
import { chatScript, eventually, openSignedIn, openWriting, seedChapter, seedCharacter, startWriting, writingText } from '../support/writing'

const baseUrl = inject('baseUrl')
const homeLink = (page) => page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '首页' })
let browser
let page

beforeEach(async () => {
  ;({ browser, page } = await openSignedIn(baseUrl))
})
afterEach(async () => {
  await browser?.close()
})

describe('starting to write', () => {
  it('sends the continuation prompt of the story bible and streams the reply in order', async () => {
    const bookId = await seedBook(page, '长夜渡', { typeName: '武侠' })
    await seedChapter(page, bookId, '第一章 渡口', '<p>江风。</p>', 1)
    await seedCharacter(page, bookId, '林舟', 'protagonist', 5)
    await seedCharacter(page, bookId, '白霜', 'supporting', 3)
    await seedCharacter(page, bookId, '路过的船夫', 'minor', 1)
    await setScript(baseUrl, chatScript({ continuation: { chunks: ['夜色', '渐浓，', '林舟拔剑。'], betweenMs: 50 } }))

    await openWriting(page, bookId)
    await startWriting(page, '让林舟在雨夜渡江')
    await eventually(() => writingText(page).textContent()).toBe('夜色渐浓，林舟拔剑。')
    await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)

    const chats = await requests(baseUrl, 'ChatWithDeepSeekStream')
    expect(chats).toHaveLength(1)
    const prompt = chats[0].request.prompt
    expect(prompt.startsWith('[系统角色]\n你是小说写作引擎 AI。你的任务是：\n')).toBe(true)
    expect(prompt).toContain('\n[近期上下文]\n【活跃角色】\n')
    expect(prompt).toContain('- 林舟｜protagonist｜重要度5\n')
    expect(prompt).toContain('- 白霜｜supporting｜重要度3\n')
    expect(prompt).not.toContain('路过的船夫')
    expect(prompt).toContain('【最近剧情】\n第一章 渡口\n')
    expect(prompt).toContain('\n[用户提示]\n让林舟在雨夜渡江\n\n')
    expect(prompt.endsWith('\n直接继续正文：')).toBe(true)
    expect(chats[0].request.use_system ?? false).toBe(false)

    const words = page.locator('[data-test="status-words"]')
    await eventually(() => words.textContent()).toContain('8 字')
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('未保存')
  })

  it('gives a new book the opening prompt', async () => {
    const bookId = await seedBook(page, '新书', { description: '一个关于江湖的故事' })
    await setScript(baseUrl, chatScript())
    await openWriting(page, bookId)
    await startWriting(page)
    await eventually(() => writingText(page).textContent()).toBe('开篇。')
    const [chat] = await requests(baseUrl, 'ChatWithDeepSeekStream')
    expect(chat.request.prompt.split('\n').slice(0, 6)).toEqual([
      '你是一位专业的小说作家',
      '现在需要你为一部小说创作开篇内容',
      '[书籍基本信息]',
      '- 书名：新书',
      '- 类型：未知',
      '- 简介：一个关于江湖的故事',
    ])
  })

  it('asks before unsaved text is dropped; dismissing keeps it', async () => {
    const bookId = await seedBook(page, '未存')
    await setScript(baseUrl, chatScript())
    await openWriting(page, bookId)
    await startWriting(page)
    await eventually(() => writingText(page).textContent()).toBe('开篇。')

    const dialogs = answerDialogs(page, { confirm: false })
    await homeLink(page).click()
    await eventually(() => dialogs.seen.filter((d) => d.type === 'confirm').length).toBe(1)
    expect(routeOf(page)).toBe('/writing')
    expect(await writingText(page).textContent()).toBe('开篇。')

    // Starting again would replace the text: it asks too.
    await startWriting(page)
    await eventually(() => dialogs.seen.filter((d) => d.type === 'confirm').length).toBe(2)
    expect(await writingText(page).textContent()).toBe('开篇。')
    expect(await requests(baseUrl, 'ChatWithDeepSeekStream')).toHaveLength(1)

    dialogs.answers.confirm = true
    await homeLink(page).click()
    await eventually(() => routeOf(page)).toBe('/home')
    expect(await invoke(page, 'get_chapters', { bookId })).toEqual([])
  })
})
