// The screen states the theme stories measure: every screen as it opens, and the states a
// writer reaches from there (each worldview tab, the graph with its trust chips, the
// timeline's dialogs, the form dialogs, the save's foreshadowing detections).
import { mkdirSync, writeFileSync } from 'node:fs'
import { expect } from 'vitest'
import { contrastTable, fixedInkMisses, graphContrast } from '../support/contrast'
import { answerCommand, goTo, invoke, openBook, restoreCommands, routeOf, seedBook } from '../support/app'
import { seedChapters, seedCharacter, seedRelationship } from '../support/storyBible'
import { setScript } from '../support/service'
import { chatScript, eventually, openWriting, saveAs, startWriting, writingText } from '../support/writing'

// Walking every state takes about a second a state, with a save on the way; a loaded 2-core
// machine takes several times that.
export const STATES_TIMEOUT = 240_000

// A book with something in every state, and a second one with a chapter but no event (the
// timeline offers its quick-add dialog only then). Answers what the states need.
export async function seedBooks(page, title) {
  const bookId = await seedBook(page, title, { description: '主题下的书' })
  const [chapterId] = await seedChapters(page, bookId, 2, '<p>夜色渐浓。</p>')
  const roles = [
    ['林舟', 'protagonist'],
    ['张三', 'antagonist'],
    ['李四', 'supporting'],
    ['王五', 'minor'],
    ['赵六', 'mentioned'],
    ['钱七', null],
  ]
  const ids = {}
  for (const [name, roleType] of roles) ids[name] = await seedCharacter(page, bookId, name, { roleType, importance: 3 })
  await seedRelationship(page, bookId, ids['张三'], ids['林舟'], '敌人', -6, '夺剑之仇')
  await seedRelationship(page, bookId, ids['李四'], ids['林舟'], '师徒', 6, '授业之恩')
  await seedRelationship(page, bookId, ids['王五'], ids['林舟'], '旧识', -3)
  const element = { bookId, description: '江边', firstChapterIndex: 1, importance: 3 }
  await invoke(page, 'create_location', { ...element, name: '渡口' })
  await invoke(page, 'create_rule', { ...element, name: '灵力守恒' })
  await invoke(page, 'create_item', { ...element, name: '断剑' })
  await invoke(page, 'create_faction', { bookId, name: '天机阁', description: '掌天下消息', leaderCharacterId: null, firstChapterIndex: 1, importance: 3 })
  const quests = [
    ['not_started', 'hidden'],
    ['in_progress', 'main'],
    ['completed', 'main'],
    ['completed', 'side'],
    ['skipped', 'main'],
    ['skipped', 'side'],
    ['lost', 'side'],
  ]
  for (const [status, lineType] of quests) {
    await invoke(page, 'create_quest', {
      bookId,
      name: `任务${status}${lineType}`,
      description: '师父失踪三年',
      status,
      lineType,
      relatedCharacterIds: [],
      relatedElementIds: [],
      dependsOnIds: [],
      startChapterIndex: 1,
      endChapterIndex: 2,
      priority: 3,
    })
  }
  await invoke(page, 'create_foreshadowing', { bookId, threadType: 'item', title: '断剑', description: '师父的断剑', status: 'active', importance: 8 })
  await invoke(page, 'create_timeline_event', {
    bookId,
    chapterId,
    chapterIndex: 1,
    eventType: 'time_change',
    description: '林舟渡江',
    storyTime: '次日清晨',
    durationHours: 2,
    affectedCharacters: JSON.stringify(['林舟', '张三']),
  })
  const quietId = await seedBook(page, `${title}·空`)
  await seedChapters(page, quietId, 1)
  return { bookId, chapterId, quietTitle: `${title}·空` }
}

const dialog = (page, name) => page.getByRole('dialog', { name })
async function shown(locator) {
  await expect.poll(() => locator.count()).toBe(1)
}
async function closeWith(page, name, button = '取消') {
  await dialog(page, name).getByRole('button', { name: button, exact: true }).click()
  await expect.poll(() => dialog(page, name).count()).toBe(0)
}
async function open(page, path) {
  await goTo(page, path)
  await expect.poll(() => routeOf(page)).toBe(path)
}

// The states, in order: `enter` brings the screen there, `leave` (when given) undoes what
// would stand in the way of the next state.
export function screenStates({ bookId, chapterId, title, quietTitle, baseUrl }) {
  const routes = [
    '/home',
    '/books',
    `/writing/chapters/${bookId}`,
    `/writing/chapter/${bookId}/${chapterId}`,
    '/writing',
    '/writing/characters',
    '/writing/worldview',
    '/writing/foreshadowing',
    '/analysis',
    '/analysis/relationships',
    '/analysis/timeline',
    '/analysis/statistics',
    '/settings',
    '/feedback',
    '/hot-ideas',
    '/sync-pairing',
    '/sync-progress',
    '/connected-devices',
  ].map((path) => ({ name: path, enter: (page) => open(page, path) }))
  const tabs = ['faction', 'rule', 'item', 'quest'].map((key) => ({
    name: `/writing/worldview, tab ${key}`,
    enter: async (page) => {
      await open(page, '/writing/worldview')
      await page.locator(`[data-tab="${key}"]`).click()
      await expect.poll(() => page.locator(`[data-tab="${key}"]`).getAttribute('aria-selected')).toBe('true')
      if (key === 'quest') await expect.poll(() => page.locator('.quest-card').count()).toBe(7)
    },
  }))
  return [
    ...routes,
    ...tabs,
    {
      name: '/analysis/relationships, graph with its trust chips',
      graph: true,
      enter: async (page) => {
        await open(page, '/analysis/relationships')
        await expect.poll(() => page.locator('.character-node').count()).toBe(6)
        await expect.poll(() => page.locator('.relationship-edge__trust').count()).toBe(3)
        await expect.poll(() => page.locator('.vue-flow__minimap-node').count()).toBe(6)
      },
    },
    {
      name: '/analysis/timeline, event details',
      enter: async (page) => {
        await open(page, '/analysis/timeline')
        await page.locator('.event-card').first().click()
        await shown(dialog(page, '事件详情'))
      },
      leave: async (page) => {
        // The footer's button: the close mark of the box is named 关闭 too.
        await dialog(page, '事件详情').locator('.event-detail__close').click()
        await expect.poll(() => dialog(page, '事件详情').count()).toBe(0)
      },
    },
    {
      name: '/analysis/timeline, edit dialog',
      enter: async (page) => {
        await open(page, '/analysis/timeline')
        await page.locator('.event-card').first().click({ button: 'right' })
        await shown(dialog(page, '编辑时间线事件'))
      },
    },
    {
      name: '/analysis/timeline, edit dialog with delete armed',
      enter: (page) => dialog(page, '编辑时间线事件').getByRole('button', { name: '删除事件' }).click(),
      armed: true,
      leave: (page) => closeWith(page, '编辑时间线事件'),
    },
    ...['important_event', 'time_change', 'season_change', 'character_event'].map((type, i) => ({
      name: `/analysis/timeline of a book without events, quick add, type ${type}`,
      enter: async (page) => {
        if (i === 0) {
          await openBook(page, quietTitle)
          await open(page, '/analysis/timeline')
          await page.getByRole('button', { name: '手动添加事件' }).click()
          await shown(dialog(page, '添加时间线事件'))
        }
        const choice = dialog(page, '添加时间线事件').locator('[role="radio"]').nth(['time_change', 'season_change', 'important_event', 'character_event'].indexOf(type))
        await choice.click()
        await expect.poll(() => choice.getAttribute('aria-checked')).toBe('true')
      },
      leave:
        i === 3
          ? async (page) => {
              await closeWith(page, '添加时间线事件')
              await openBook(page, title)
            }
          : undefined,
    })),
    {
      name: '/books, new book dialog',
      enter: async (page) => {
        await open(page, '/books')
        await page.getByRole('button', { name: '+ 新建书籍' }).click()
        await shown(dialog(page, '新建书籍'))
      },
      leave: (page) => closeWith(page, '新建书籍'),
    },
    {
      name: '/writing/foreshadowing, new thread dialog',
      enter: async (page) => {
        await open(page, '/writing/foreshadowing')
        await page.getByRole('button', { name: '+ 新建伏笔' }).click()
        await shown(dialog(page, '新建伏笔'))
      },
      leave: (page) => closeWith(page, '新建伏笔'),
    },
    {
      name: '/writing, the save\'s foreshadowing detections',
      enter: async (page) => {
        const found = [
          [1, '明确', 9],
          [2, '强烈', 6],
          [3, '微弱', 3],
        ].map(([foreshadowingId, t, confidence]) => ({ foreshadowingId, title: t, confidence, reason: '章节中出现：' + t, threadId: `thread-${foreshadowingId}` }))
        await answerCommand(baseUrl, 'detect_foreshadowing_recovery', found)
        await setScript(baseUrl, chatScript())
        await openWriting(page, bookId)
        await startWriting(page)
        await eventually(() => writingText(page).textContent()).not.toBe('')
        await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)
        await saveAs(page, '第三章')
        await eventually(() => dialog(page, 'AI 伏笔回收检测').count()).toBe(1)
      },
      leave: async (page) => {
        await closeWith(page, 'AI 伏笔回收检测')
        await restoreCommands(baseUrl)
      },
    },
  ]
}

// Measures until two measures a moment apart agree (the screen has loaded its data).
async function settledTable(page) {
  let last = null
  for (let i = 0; i < 10; i++) {
    await page.waitForTimeout(250)
    const now = JSON.stringify(await contrastTable(page))
    if (now === last) break
    last = now
  }
  return JSON.parse(last)
}

// Walks the states, measuring each: its texts, the fixed-ink texts drawn in another colour,
// and on the graph its drawn parts without text.
export async function measureStates(page, states) {
  const measured = []
  for (const state of states) {
    await state.enter(page)
    const table = await settledTable(page)
    measured.push({
      state,
      table,
      misses: await fixedInkMisses(page),
      graph: state.graph ? await graphContrast(page) : [],
    })
    await state.leave?.(page)
  }
  return measured
}

// With PENLARK_CONTRAST_TABLES naming a folder, the measures are written there as a table
// per theme (for reading, not for the test).
export function writeTables(theme, measured) {
  const folder = process.env.PENLARK_CONTRAST_TABLES
  if (!folder) return
  const lines = [`# ${theme}`, '']
  for (const { state, table, graph } of measured) {
    lines.push(`## ${state.name}`, '', '| kind | where | text | ink | ground | ratio | needs |', '|---|---|---|---|---|---|---|')
    for (const t of table) lines.push(`| ${t.kind} | ${t.where} | ${t.text} | ${t.color} | ${t.background} | ${t.ratio} | ${t.threshold} |`)
    for (const g of graph) lines.push(`| graphic | ${g.what} | | ${g.ink} | ${g.ground} | ${g.ratio} | |`)
    lines.push('')
  }
  mkdirSync(folder, { recursive: true })
  writeFileSync(`${folder}/${theme}.md`, lines.join('\n'))
}
