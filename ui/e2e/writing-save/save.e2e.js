// Saving generated text: the chapter, its version, layers, timeline, extracted characters and
// resolved threads, each read back through the real handler; and saves the AI steps stop.
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest'
import { answerDialogs, goTo, invoke, routeOf, seedBook } from '../support/app'
import { holdStore } from '../support/heldStore'
import { releaseStalled, requests, setScript } from '../support/service'
import {
  LAYER_REPLY,
  eventually,
  openSignedIn,
  alerts,
  chapterCount,
  chatScript,
  openWriting,
  saveAs,
  seedChapter,
  seedCharacter,
  startWriting,
  writingText,
} from '../support/writing'

const baseUrl = inject('baseUrl')
const storePath = inject('storePath')
let browser
let page
let dialogs

beforeEach(async () => {
  ;({ browser, page } = await openSignedIn(baseUrl))
  dialogs = answerDialogs(page)
})
afterEach(async () => {
  await browser?.close()
})

const EMPTY_HINT = '点击「开始写作」按钮开始创作'

async function generate(bookId, script) {
  await setScript(baseUrl, script)
  await openWriting(page, bookId)
  await startWriting(page)
  await eventually(() => writingText(page).count()).toBe(1)
  await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)
}

describe('saving generated text', () => {
  it('writes the chapter and the story bible it tells of, then empties the screen', async () => {
    const bookId = await seedBook(page, '渡江记')
    await seedChapter(page, bookId, '第三章 江边', '<p>旧文。</p>', 3)
    const linId = await seedCharacter(page, bookId, '林舟', 'protagonist', 5)
    await generate(bookId, chatScript())

    await saveAs(page, '第四章 雨夜')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！'])
    await eventually(() => page.getByText(EMPTY_HINT).count()).toBe(1)

    const chapters = await invoke(page, 'get_chapters', { bookId })
    expect(chapters.map((c) => [c.chapter_index, c.title])).toEqual([
      [3, '第三章 江边'],
      [4, '第四章 雨夜'],
    ])
    const saved = chapters[1]
    expect(saved.content).toBe('夜色渐浓，林舟拔剑。')
    const versions = await invoke(page, 'get_chapter_versions', { chapterId: saved.id })
    expect(versions).toHaveLength(1)
    expect(JSON.stringify(versions[0])).toContain('保存章节: 第四章 雨夜')

    const layers = await invoke(page, 'get_layer_state', { userId: 1, chapterId: saved.id })
    expect(layers).toMatchObject({
      layer1Tone: '肃杀',
      layer1NarrativeStyle: '冷峻',
      layer2UnresolvedThreads: '断剑之谜; 旧约',
      layer2ArcPhase: '起势',
      layer3Location: '渡口',
      layer3Time: '雨夜',
      layer3SceneStatus: '对峙',
      layer3EmotionalBaseline: '紧张',
    })

    const events = (await invoke(page, 'get_timeline_events', { bookId })).filter((e) => e.chapterId === saved.id)
    expect(events.map((e) => [e.eventType, e.description, e.storyTime ?? null, e.chapterIndex])).toEqual([
      ['chapter', '章节：第四章 雨夜 - 林舟雨夜渡江，张三现身夺剑。', null, 4],
      ['time_change', '次日清晨，林舟渡江', '次日清晨', 4],
      ['important_event', '张三现身夺剑', null, 4],
    ])

    const characters = await invoke(page, 'get_characters', { bookId })
    const zhang = characters.find((c) => c.name === '张三')
    expect(zhang).toMatchObject({ role: 'antagonist', importance: 4 })
    expect(characters.filter((c) => c.name === '林舟')).toHaveLength(1)
    const relations = await invoke(page, 'get_character_relationships', { fromCharacterId: zhang.id })
    expect(relations).toEqual([
      expect.objectContaining({ toCharacterId: linId, relationType: '敌人', trustLevel: -3, description: '夺剑之仇' }),
    ])
    const state = await invoke(page, 'get_character_state', { characterId: zhang.id })
    expect(state).toMatchObject({ physicalState: '健康', mentalState: '对峙中', motivation: '夺剑', lastLocation: '渡口' })

    const prompts = (await requests(baseUrl, 'ChatWithDeepSeekStream')).map((r) => r.request.prompt)
    expect(prompts.slice(1, 7).map((p) => p.split('\n')[0])).toEqual([
      '【当前章节正文】',
      '请为以下小说内容生成一个简洁的摘要（50字以内）：',
      '识别章节中的角色，每行一个。',
      '从章节中提取角色行为，每行一条。',
      '根据行为推断角色状态和关系。',
      '## 章节文本',
    ])
  })

  it('offers a thread the chapter pays off and resolves it at the saved chapter', async () => {
    const bookId = await seedBook(page, '断剑')
    await seedChapter(page, bookId, '第一章', '<p>剑断了。</p>', 1)
    await invoke(page, 'create_foreshadowing', {
      bookId,
      threadType: 'item',
      title: '断剑',
      description: '师父留下的断剑',
      status: 'active',
      importance: 8,
    })
    await generate(bookId, chatScript({ continuation: { chunks: ['林舟拾起断剑，', '终于明白了师父的遗言。'] } }))
    await saveAs(page, '第二章 遗言')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！\n\n检测到 1 个伏笔可能被回收'])

    const dialog = page.getByRole('dialog', { name: 'AI 伏笔回收检测' })
    await eventually(() => dialog.count()).toBe(1)
    await dialog.getByRole('checkbox').check()
    await dialog.getByRole('button', { name: '✓ 确认解决 (1)' }).click()
    await eventually(() => dialog.count()).toBe(0)

    const saved = (await invoke(page, 'get_chapters', { bookId })).find((c) => c.chapter_index === 2)
    await eventually(async () => (await invoke(page, 'get_foreshadowing', { bookId })).map((t) => [t.status, t.resolvedChapterIndex, t.resolvedChapterId]))
      .toEqual([['resolved', 2, saved.id]])
  })
})

// The story bible as the handler lists it, counted per kind.
async function storyBibleCounts(bookId) {
  const characters = await invoke(page, 'get_characters', { bookId })
  let relationships = 0
  let aliases = 0
  for (const c of characters) {
    relationships += (await invoke(page, 'get_character_relationships', { fromCharacterId: c.id })).length
    aliases += (await invoke(page, 'get_character_aliases', { characterId: c.id })).length
  }
  return {
    characters: characters.length,
    relationships,
    aliases,
    timelineEvents: (await invoke(page, 'get_timeline_events', { bookId })).length,
    presence: (await invoke(page, 'get_presence_logs', { bookId })).length,
  }
}

describe('saving a chapter again', () => {
  it('leaves the story bible as one save of the same text left it', async () => {
    const bookId = await seedBook(page, '再存')
    await seedCharacter(page, bookId, '林舟', 'protagonist', 5)
    await generate(bookId, chatScript())
    await saveAs(page, '第一章 雨夜')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！'])
    await eventually(() => page.getByText(EMPTY_HINT).count()).toBe(1)
    const once = await storyBibleCounts(bookId)
    expect(once).toEqual({ characters: 2, relationships: 1, aliases: 1, timelineEvents: 3, presence: 2 })

    // The writer opens the saved chapter from the list and saves it unchanged.
    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '第一章 雨夜' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    await eventually(() => writingText(page).textContent()).toBe('夜色渐浓，林舟拔剑。')
    await saveAs(page, '第一章 雨夜')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！', '✓ 章节保存成功！'])

    expect(await storyBibleCounts(bookId)).toEqual(once)
    const [chapter] = await invoke(page, 'get_chapters', { bookId })
    expect(await invoke(page, 'get_chapter_versions', { chapterId: chapter.id })).toHaveLength(2)
  })
})

describe('a save while another program holds the store', () => {
  it('stops with the failed read and keeps the text, making no second chapter', async () => {
    const bookId = await seedBook(page, '锁库')
    await seedChapter(page, bookId, '第一章', '<p>旧文。</p>', 1)
    await setScript(baseUrl, chatScript())
    await goTo(page, `/writing/chapters/${bookId}`)
    await page.getByRole('article', { name: '第一章' }).click()
    await eventually(() => routeOf(page)).toBe('/writing')
    await startWriting(page)
    await eventually(() => writingText(page).textContent()).toBe('旧文。夜色渐浓，林舟拔剑。')
    await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)

    // The other program lets go as soon as the read of the chapter has failed, well within
    // the busy time-out of whatever write follows it.
    const held = await holdStore(storePath)
    const readFailed = new Promise((resolve) =>
      page.on('console', (m) => m.text().startsWith('验证章节 ') && resolve()),
    )
    try {
      await saveAs(page, '第一章 改')
      await readFailed
    } finally {
      await held.release()
    }
    await eventually(() => alerts(dialogs)).toEqual(['保存失败：查询章节失败: database is locked'])
    expect(await writingText(page).textContent()).toBe('旧文。夜色渐浓，林舟拔剑。')
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('未保存')
    const chapters = await invoke(page, 'get_chapters', { bookId })
    expect(chapters.map((c) => [c.title, c.content])).toEqual([['第一章', '<p>旧文。</p>']])
  })
})

describe('saves the AI steps stop', () => {
  it('a layer reply that is not JSON stops the save before anything is written', async () => {
    const bookId = await seedBook(page, '坏回复')
    await generate(bookId, chatScript({ layer: { chunks: ['好的，这一章讲的是夜渡。'] } }))
    await saveAs(page, '第一章')
    await eventually(() => alerts(dialogs)).toEqual(['保存失败：Layer 数据解析失败'])
    expect(await writingText(page).textContent()).toBe('开篇。')
    expect(await chapterCount(page, bookId)).toBe(0)
    await eventually(() => page.locator('[data-test="status-save"]').textContent()).toContain('未保存')
  })

  it('a stalled layer reply times out on the clock; its late chunks never reach the next save', async () => {
    await page.clock.install()
    await page.reload()
    await eventually(() => page.getByRole('navigation', { name: '主导航' }).count()).toBe(1)
    const bookId = await seedBook(page, '卡住')
    const stalled = { chunks: ['{"layer1_adjust":', '{"tone":"旧流"}}'], stallAfter: 1 }
    await generate(bookId, chatScript({ layer: stalled }))

    await saveAs(page, '第一章')
    await eventually(async () => (await requests(baseUrl, 'ChatWithDeepSeekStream')).length).toBe(2)
    await page.clock.fastForward(59_000)
    expect(alerts(dialogs)).toEqual([])
    await page.clock.fastForward(2_000)
    await eventually(() => alerts(dialogs)).toEqual(['保存失败：Layer 分析超时'])
    expect(await writingText(page).textContent()).toBe('开篇。')
    expect(await chapterCount(page, bookId)).toBe(0)

    // The next save's layer reply comes late; the stalled stream goes on meanwhile.
    await setScript(baseUrl, chatScript({ layer: { chunks: [JSON.stringify(LAYER_REPLY)], delayMs: 1500 } }))
    await saveAs(page, '第一章')
    await eventually(async () => (await requests(baseUrl, 'ChatWithDeepSeekStream')).length).toBe(1)
    await releaseStalled(baseUrl)
    await eventually(() => alerts(dialogs)).toEqual([
      '保存失败：Layer 分析超时',
      '✓ 章节保存成功！',
    ])
    const [saved] = await invoke(page, 'get_chapters', { bookId })
    const layers = await invoke(page, 'get_layer_state', { userId: 1, chapterId: saved.id })
    expect(layers.layer1Tone).toBe('肃杀')
  })
})
