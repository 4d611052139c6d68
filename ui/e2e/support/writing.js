// What the writing stories share: the scripted service's replies to each AI request of the
// writing screen (chosen by the prompt's leading text), seeding through the real handler and
// the writer's own steps on the screen.
import { expect } from 'vitest'
import { goTo, invoke, openApp } from './app'

// A save runs many commands and AI requests one after another; screens load on demand.
const SLOW = { timeout: 20_000 }
export const eventually = (fn, options) => expect.poll(fn, { ...SLOW, ...options })

export const LAYER_REPLY = {
  layer1_adjust: { tone: '肃杀', narrative_style: '冷峻' },
  layer2_patch: { unresolved_threads: ['断剑之谜', '旧约'], arc_phase: '起势' },
  layer3_patch: { location: '渡口', time: '雨夜', scene_status: '对峙', emotional_baseline: '紧张' },
}

// Each request of the screen by the leading text of its prompt.
export const PREFIX = {
  continuation: '[系统角色]',
  opening: '你是一位专业的',
  layer: '【当前章节正文】',
  summary: '请为以下小说内容生成一个简洁的摘要',
  identify: '识别章节中的角色',
  behavior: '从章节中提取角色行为',
  state: '根据行为推断角色状态和关系',
  timeline: '## 章节文本',
  edit: '请根据以下指令编辑文本',
}

// A full set of replies; `overrides` replaces the rule of a named request.
export function chatScript(overrides = {}) {
  const rules = {
    continuation: { chunks: ['夜色', '渐浓，', '林舟拔剑。'] },
    opening: { chunks: ['开篇。'] },
    layer: { chunks: [JSON.stringify(LAYER_REPLY)] },
    summary: { chunks: ['林舟雨夜渡江，', '张三现身夺剑。'] },
    identify: { chunks: ['张三|反派|4|老张\n林舟|主角|5|'] },
    behavior: { chunks: ['张三|A|现身渡口\n林舟|D|拔剑迎敌'] },
    state: { chunks: ['[状态]\n张三|A|3|夺剑|渡口\n[关系]\n张三>林舟|E|-3|夺剑之仇'] },
    timeline: { chunks: ['A|次日清晨，林舟渡江|次日清晨|\nC|张三现身夺剑||'] },
    edit: { chunks: ['甲\n', '乙改\n', '丙\n'] },
    ...overrides,
  }
  return {
    ChatWithDeepSeekStream: Object.entries(rules).map(([name, rule]) => ({
      prefix: PREFIX[name],
      ...rule,
    })),
  }
}

// Opens the signed-in app afresh: a load of its own, so the interface reads the writer (user 1)
// at its start, and shown, so that a later change of address is heard by the router.
export async function openSignedIn(baseUrl) {
  const opened = await openApp(baseUrl, { path: '/home' })
  await opened.page.reload()
  await eventually(() => opened.page.getByRole('navigation', { name: '主导航' }).count()).toBe(1)
  return opened
}

export async function seedChapter(page, bookId, title, content, chapterIndex) {
  return invoke(page, 'create_chapter', { bookId, title, content, chapterIndex })
}

export async function seedCharacter(page, bookId, name, roleType, importance) {
  return invoke(page, 'create_character', { bookId, name, roleType, importance })
}

// The book becomes the current one through its chapter list, then the writing screen opens.
export async function openWriting(page, bookId) {
  await goTo(page, `/writing/chapters/${bookId}`)
  await page.getByRole('button', { name: '返回写作主页' }).click()
  await eventually(() => page.getByRole('button', { name: '开始写作' }).count()).toBe(1)
}

export function writingText(page) {
  return page.locator('[data-test="writing-text"]')
}

export async function startWriting(page, idea) {
  if (idea !== undefined) await page.getByPlaceholder('💡 输入你的想法，让 AI 继续写作...').fill(idea)
  await page.getByRole('button', { name: '开始写作' }).click()
}

// Opens the name dialog, names the chapter and saves.
export async function saveAs(page, title) {
  await page.getByRole('button', { name: '保存', exact: true }).click()
  const field = page.getByPlaceholder('请输入章节名称，如：第一章 开始')
  await field.fill(title)
  await page.getByRole('dialog', { name: '保存章节' }).getByRole('button', { name: '保存', exact: true }).click()
}

// The texts of the alert boxes seen so far.
export const alerts = (dialogs) => dialogs.seen.filter((d) => d.type === 'alert').map((d) => d.message)

export async function chapterCount(page, bookId) {
  return (await invoke(page, 'get_chapters', { bookId })).length
}
