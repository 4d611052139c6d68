import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, openApp, routeOf, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs
let bookId
const ids = {}

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  page.setDefaultTimeout(5000)
  dialogs = answerDialogs(page, { confirm: false })
  bookId = await seedBook(page, '目录之书')
  const chapter = async (title, content, chapterIndex) =>
    Number(await invoke(page, 'create_chapter', { bookId, title, content, chapterIndex }))
  ids.first = await chapter('开端', '你好', 1)
  ids.middle = await chapter('中段', '字'.repeat(1500), 2)
  ids.last = await chapter('', 'abc', 3)
  // The writing screen's save leaves a version and a layer state behind every chapter.
  await invoke(page, 'create_version_snapshot', { chapterId: ids.middle })
  await invoke(page, 'save_layer_state', {
    request: {
      userId: 0,
      chapterId: ids.middle,
      schemaVersion: 1,
      layer1Tone: '',
      layer1NarrativeStyle: '',
      layer2UnresolvedThreads: '',
      layer2ArcPhase: '',
      layer3Location: '',
      layer3Time: '',
      layer3EmotionalBaseline: '',
      layer3SceneStatus: '',
    },
  })
  await invoke(page, 'create_timeline_event', {
    bookId,
    chapterId: ids.middle,
    chapterIndex: 2,
    eventType: 'plot',
    description: '中段的事件',
  })
  await invoke(page, 'create_foreshadowing', {
    bookId,
    chapterId: ids.middle,
    threadType: 'mystery',
    title: '埋在中段的伏笔',
    status: 'active',
    importance: 5,
  })
})
afterAll(async () => {
  await browser?.close()
})

const cards = () => page.getByRole('article')
const card = (title) => page.getByRole('article', { name: title, exact: true })

describe('the chapter list', () => {
  it('shows the count and each chapter\'s word figure', async () => {
    await goTo(page, `/writing/chapters/${bookId}`)
    await expect.poll(() => page.locator('[data-test="chapter-count"]').innerText()).toBe('共 3 章')
    await expect.poll(() => cards().count()).toBe(3)
    expect(await page.getByRole('heading', { name: '目录之书' }).count()).toBe(1)
    expect(await card('开端').innerText()).toMatch(/2字\s*·\s*今天/)
    expect(await card('中段').innerText()).toContain('1.5k字')
    expect(await card('无标题').innerText()).toContain('3字')
  })

  it('deletes nothing when the question is dismissed', async () => {
    await card('中段').hover()
    await card('中段').getByRole('button', { name: '删除章节' }).click()
    await expect.poll(() => dialogs.seen.at(-1)?.message).toBe('确定要删除"第 2 章 中段"吗？此操作不可恢复。')
    expect(await cards().count()).toBe(3)
    expect(await invoke(page, 'get_chapters', { bookId })).toHaveLength(3)
  })

  it('deletes a chapter that other rows point to', async () => {
    dialogs.answers.confirm = true
    await card('中段').hover()
    await card('中段').getByRole('button', { name: '删除章节' }).click()
    await expect.poll(() => cards().count()).toBe(2)
    await expect.poll(() => page.locator('[data-test="chapter-count"]').innerText()).toBe('共 2 章')
    expect((await invoke(page, 'get_chapters', { bookId })).map((c) => c.id)).toEqual([ids.first, ids.last])
    expect((await invoke(page, 'get_book', { id: bookId })).chapter_count).toBe(2)
    // The thread planted in the deleted chapter now lies in the nearest earlier one.
    const [thread] = await invoke(page, 'get_foreshadowing', { bookId })
    expect(thread).toMatchObject({ title: '埋在中段的伏笔', chapter_id: ids.first, chapter_index: 1 })
    expect(dialogs.seen.filter((d) => d.type === 'alert')).toEqual([])
  })

  it('opens a chapter in the writing screen', async () => {
    await card('开端').click()
    await expect.poll(() => routeOf(page)).toBe('/writing')
  })
})
