// The save pipeline's dialogs as the writer meets them: a blank chapter name is refused, the
// progress list marks the steps done, running and to come, and the detections of a save are
// offered in their three confidence bands.
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest'
import { answerCommand, answerDialogs, recordCommands, restoreCommands, seedBook } from '../support/app'
import { releaseStalled, requests, setScript } from '../support/service'
import { alerts, chapterCount, chatScript, eventually, openSignedIn, openWriting, PREFIX, saveAs, startWriting, writingText } from '../support/writing'

const baseUrl = inject('baseUrl')
let browser
let page
let dialogs

beforeEach(async () => {
  ;({ browser, page } = await openSignedIn(baseUrl))
  dialogs = answerDialogs(page)
})
afterEach(async () => {
  await restoreCommands(baseUrl)
  await browser?.close()
})

async function generate(title, script = chatScript()) {
  const bookId = await seedBook(page, title)
  await setScript(baseUrl, script)
  await openWriting(page, bookId)
  await startWriting(page)
  await eventually(() => writingText(page).textContent()).toBe('开篇。')
  await eventually(() => page.getByRole('button', { name: '开始写作' }).isEnabled()).toBe(true)
  return bookId
}

describe('the save dialogs', () => {
  it('refuses a blank chapter name and keeps the dialog and the text', async () => {
    const bookId = await generate('无名')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    const nameDialog = page.getByRole('dialog', { name: '保存章节' })
    await page.getByPlaceholder('请输入章节名称，如：第一章 开始').fill('   ')
    await page.keyboard.press('Enter')
    await eventually(() => alerts(dialogs)).toEqual(['请输入章节名称'])
    await nameDialog.getByRole('button', { name: '保存', exact: true }).click()
    await eventually(() => alerts(dialogs)).toEqual(['请输入章节名称', '请输入章节名称'])
    expect(await nameDialog.count()).toBe(1)
    expect(await writingText(page).textContent()).toBe('开篇。')
    expect(await chapterCount(page, bookId)).toBe(0)
  })

  it('marks the steps before the running one done and those after it to come, all eleven in view at 1200×800', async () => {
    await page.setViewportSize({ width: 1200, height: 800 })
    await generate('进度', chatScript({ summary: { chunks: ['摘要。'], stall: true } }))
    await saveAs(page, '第一章')
    const steps = page.getByRole('dialog', { name: '保存中...' }).getByRole('listitem')
    const marked = () => steps.evaluateAll((els) => els.map((e) => [...e.children].map((c) => c.textContent).join(' ')))
    await eventually(marked).toEqual([
      '✓ 读取Layer状态',
      '✓ AI分析内容',
      '✓ 解析分析结果',
      '● 生成章节摘要',
      ...['保存章节', '创建版本快照', '保存Layer数据', '自动创建时间线事件', '提取角色信息', '检测伏笔回收', '推断世界观'].map(
        (label) => '○ ' + label,
      ),
    ])
    // The last step lies inside the list's own edges and the window's, without scrolling.
    const inView = await steps.last().evaluate((step) => {
      const box = step.getBoundingClientRect()
      const list = step.parentElement.getBoundingClientRect()
      return box.top >= list.top && box.bottom <= list.bottom && box.bottom <= innerHeight && step.parentElement.scrollTop === 0
    })
    expect(inView).toBe(true)
    // The step shows as running once the screen asks for it; a release only frees the streams
    // the service has already begun, so it waits for the summary's request to arrive.
    const summaryAsked = async () =>
      (await requests(baseUrl, 'ChatWithDeepSeekStream')).filter((r) => r.request.prompt.startsWith(PREFIX.summary)).length
    await eventually(summaryAsked).toBe(1)
    await releaseStalled(baseUrl)
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！'])
  })

  it('sorts the detections into bands split at 8 and 5 and picks them a band at a time', async () => {
    const found = [
      [1, '十分', 10],
      [2, '八分', 8],
      [3, '七分', 7],
      [4, '五分', 5],
      [5, '四分', 4],
    ].map(([foreshadowingId, title, confidence]) => ({
      foreshadowingId,
      title,
      confidence,
      reason: '在章节内容中发现相关关键词：' + title,
      threadId: 'thread-' + foreshadowingId,
    }))
    await answerCommand(baseUrl, 'detect_foreshadowing_recovery', found)
    await generate('伏笔')
    const sent = recordCommands(page)
    await saveAs(page, '第一章')
    await eventually(() => alerts(dialogs)).toEqual(['✓ 章节保存成功！\n\n检测到 5 个伏笔可能被回收'])

    const dialog = page.getByRole('dialog', { name: 'AI 伏笔回收检测' })
    await eventually(() => dialog.count()).toBe(1)
    const band = (title) => dialog.locator('section').filter({ hasText: title })
    const titlesIn = (title) => band(title).locator('li').allInnerTexts()
    expect((await titlesIn('明确解决（8-10分）')).map((t) => t.split('\n')[0])).toEqual(['十分', '八分'])
    expect((await titlesIn('强烈呼应（5-7分）')).map((t) => t.split('\n')[0])).toEqual(['七分', '五分'])
    expect((await titlesIn('弱呼应（1-4分）')).map((t) => t.split('\n')[0])).toEqual(['四分'])
    expect(await band('明确解决（8-10分）').innerText()).toContain('2 个伏笔')

    await band('强烈呼应（5-7分）').getByRole('button', { name: '全选', exact: true }).click()
    await eventually(() => dialog.getByRole('button', { name: '✓ 确认解决 (2)' }).count()).toBe(1)
    await band('弱呼应（1-4分）').getByRole('button', { name: '全选', exact: true }).click()
    await eventually(() => dialog.getByRole('button', { name: '✓ 确认解决 (3)' }).count()).toBe(1)
    await band('强烈呼应（5-7分）').getByRole('button', { name: '取消全选' }).click()
    await band('弱呼应（1-4分）').getByRole('button', { name: '取消全选' }).click()
    await eventually(() => dialog.getByRole('button', { name: '跳过' }).count()).toBe(1)

    await dialog.getByRole('button', { name: '跳过' }).click()
    await eventually(() => dialog.count()).toBe(0)
    expect(sent.filter((c) => c.cmd === 'resolve_foreshadowing' || c.cmd === 'update_foreshadowing')).toEqual([])
  })
})
