import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { requests, setScript } from '../support/service'
import { openScreen, poll, tool } from './screens'

const baseUrl = inject('baseUrl')
let browser
let page

// Received in this order; shown by `sort`.
const NODES = [
  { id: 1, node_id: 'topic', type: 'input', label: '主题', required: true, sort: 3, max_length: 50, placeholder: '写下主题' },
  { id: 2, node_id: 'genre', type: 'select', label: '类型', options: ['玄幻', '都市'], sort: 1 },
  { id: 3, node_id: 'tags', type: 'tag', label: '标签', options: ['热血', '轻松'], sort: 2, help_text: '可多选' },
  { id: 4, node_id: 'moods', type: 'checkbox', label: '氛围', options: ['紧张', '温馨', '悬疑'], sort: 4 },
  { id: 5, node_id: 'note', type: 'display', default_value: '请遵守创作规范', sort: 0 },
]
const FIRST = ['第一句。', '\n第二句，', '第三句。']
const SECOND = ['重写的', '一句。']

const script = (chunks) => ({
  GetTools: { reply: { tools: [tool(5, '开头生成', { title: '开篇助手' })] } },
  GetToolNodes: { match: { tool_id: 5 }, reply: { nodes: NODES } },
  GetEnabledSensitiveWords: { reply: { words: ['坏蛋', '('] } },
  GenerateWithToolStream: { match: { tool_id: 5 }, chunks, betweenMs: 40 },
})

beforeAll(async () => {
  await setScript(baseUrl, script(FIRST))
  ;({ browser, page } = await openScreen(baseUrl, '/tools/usage/5'))
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(baseUrl).origin })
})
afterAll(async () => {
  await browser?.close()
})

describe('writing tool form and result', () => {
  it('builds the form in sort order, checks the required field and masks while typing', async () => {
    await poll(() => page.getByRole('heading', { name: '开篇助手' }).count()).toBe(1)
    const order = await page.locator('[data-node]').evaluateAll((els) => els.map((e) => e.dataset.node))
    expect(order).toEqual(['note', 'genre', 'tags', 'topic', 'moods'])
    expect(await page.getByText('5 个输入项').count()).toBe(1)
    expect(await page.locator('[data-test="display-note"]').textContent()).toBe('请遵守创作规范')

    await page.keyboard.press('Control+Enter')
    await poll(() => page.getByRole('alert').textContent()).toContain('请填写主题')

    const topic = page.getByPlaceholder('写下主题')
    await poll(() => requests(baseUrl, 'GetEnabledSensitiveWords').then((r) => r.length)).toBe(1)
    await topic.click()
    await page.keyboard.type('前后')
    await page.keyboard.press('ArrowLeft')
    await page.keyboard.type('坏蛋')
    // The caret stays where the writer was typing.
    await page.keyboard.type('了(')
    expect(await topic.inputValue()).toBe('前***了***后')
    expect(await topic.getAttribute('maxlength')).toBe('50')

    await page.getByLabel('类型').selectOption('都市')
    await page.getByRole('button', { name: '热血' }).click()
    await page.getByLabel('紧张').check()
    await page.getByLabel('悬疑').check()
  })

  it('sends the masked values with Ctrl+Enter and streams the result in order', async () => {
    await page.keyboard.press('Control+Enter')
    await poll(() => page.url()).toMatch(/#\/tools\/result\/5$/)
    const box = page.locator('[data-test="tool-result-text"]')
    await poll(() => box.innerText()).toBe(FIRST.join(''))

    const sent = await requests(baseUrl, 'GenerateWithToolStream')
    expect(sent.length).toBe(1)
    expect(sent[0].request).toEqual({
      tool_id: '5',
      params: { topic: '前***了***后', genre: '都市', tags: '热血', moods: '紧张,悬疑', note: '请遵守创作规范' },
    })
  })

  it('regenerates with the same values and copies the text', async () => {
    await setScript(baseUrl, script(SECOND))
    const again = page.getByRole('button', { name: '🔄 重新生成' })
    await poll(() => again.isEnabled()).toBe(true)
    await again.click()
    const box = page.locator('[data-test="tool-result-text"]')
    await poll(() => box.innerText()).toBe(SECOND.join(''))
    const sent = await requests(baseUrl, 'GenerateWithToolStream')
    expect(sent.map((r) => r.request.params.topic)).toEqual(['前***了***后'])

    const alerted = new Promise((resolve) => page.once('dialog', (d) => resolve(d.message()) || d.dismiss()))
    await page.getByRole('button', { name: '📋 复制' }).click()
    expect(await alerted).toBe('已复制到剪贴板')
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(SECOND.join(''))
  })
})

describe('custom options and tags of the tool form', () => {
  it('adds a custom option once, masked, and keeps a duplicate out', async () => {
    await setScript(baseUrl, script(FIRST))
    await page.goBack()
    await poll(() => page.url()).toMatch(/#\/tools\/usage\/5$/)
    const genre = page.locator('[data-node="genre"]')
    await genre.getByRole('button', { name: '添加自定义选项' }).click()
    const field = genre.getByPlaceholder('输入自定义选项')
    await poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true)
    await field.fill('都市')
    await field.press('Enter')
    expect(await field.inputValue()).toBe('')
    expect(await genre.locator('option').allInnerTexts()).toEqual(['请选择', '玄幻', '都市'])
    await field.fill(' 坏蛋武侠 ')
    await genre.getByRole('button', { name: '确定' }).click()
    await poll(() => genre.locator('option').allInnerTexts()).toEqual(['请选择', '玄幻', '都市', '***武侠'])
    expect(await genre.getByRole('combobox').inputValue()).toBe('***武侠')
    expect(await field.count()).toBe(0)
  })

  it('adds a masked custom tag, refuses it twice, and takes the last tag back with Backspace', async () => {
    const tags = page.locator('[data-node="tags"]')
    const chosen = () => tags.locator('[data-test="tag-chosen"]').allInnerTexts()
    await tags.getByRole('button', { name: '热血' }).click()
    await tags.getByRole('button', { name: '添加自定义标签' }).click()
    const field = tags.getByPlaceholder('输入自定义标签')
    await field.fill('坏蛋')
    await field.press('Enter')
    await poll(async () => (await chosen()).map((t) => t.replace(/\s*×$/, ''))).toEqual(['热血', '***'])
    await tags.getByRole('button', { name: '添加自定义标签' }).click()
    await field.fill('坏蛋')
    await field.press('Enter')
    expect(await field.inputValue()).toBe('')
    expect((await chosen()).length).toBe(2)

    await field.press('Backspace')
    await poll(async () => (await chosen()).map((t) => t.replace(/\s*×$/, ''))).toEqual(['热血'])
    // The custom tag is offered again, once.
    expect(await tags.getByRole('button', { name: '***', exact: true }).count()).toBe(1)
  })

  it('closes a custom field with Escape and, as Escape does anywhere on the form, goes back', async () => {
    const field = page.locator('[data-node="tags"]').getByPlaceholder('输入自定义标签')
    await field.press('Escape')
    await poll(() => field.count()).toBe(0)
    await poll(() => page.url()).not.toMatch(/#\/tools\/usage\/5$/)
  })
})
