import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { requests, setScript } from '../support/service'
import { openScreen, poll } from './screens'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  await setScript(baseUrl, { SubmitFeedback: { reply: { success: true, message: '已收到，谢谢', feedback_id: 3 } } })
  ;({ browser, page } = await openScreen(baseUrl, '/feedback'))
})
afterAll(async () => {
  await browser?.close()
})

describe('feedback screen', () => {
  const area = () => page.getByPlaceholder('请详细描述您的建议或投诉内容，我们会认真对待每一条反馈...')
  const button = () => page.getByRole('button', { name: '提交反馈' })
  const counter = () => page.locator('[data-test="feedback-counter"]')

  it('holds the button until ten characters and counts them', async () => {
    await area().fill('一二三四五六七八九')
    expect(await counter().textContent()).toBe('9/500（最少10字符）')
    expect(await counter().getAttribute('class')).toContain('feedback__counter--bad')
    expect(await button().isDisabled()).toBe(true)
    await area().fill('一二三四五六七八九十')
    expect(await counter().getAttribute('class')).not.toContain('feedback__counter--bad')
    expect(await button().isEnabled()).toBe(true)
  })

  it('shows the success message and empties the text', async () => {
    await page.getByRole('radio', { name: '📋 投诉' }).click()
    await area().fill('  这是一条投诉内容，请处理  ')
    await button().click()
    await poll(() => page.locator('[data-test="feedback-message"]').textContent()).toBe('已收到，谢谢')
    expect(await area().inputValue()).toBe('')
    expect(await counter().textContent()).toBe('0/500（最少10字符）')
    const [sent] = await requests(baseUrl, 'SubmitFeedback')
    expect(sent.request).toEqual({ user_id: '1', content: '这是一条投诉内容，请处理', feedback_type: 'complaint' })
  })

  it('shows the service\'s own failure message and keeps the text', async () => {
    await setScript(baseUrl, { SubmitFeedback: { error: { code: 'INVALID_ARGUMENT', message: '内容包含违规词' } } })
    await area().fill('这是一条建议内容，谢谢')
    await button().click()
    await poll(() => page.locator('[data-test="feedback-message"]').textContent()).toBe('内容包含违规词')
    expect(await area().inputValue()).toBe('这是一条建议内容，谢谢')

    await setScript(baseUrl, { SubmitFeedback: { reply: { success: false, message: '' } } })
    await button().click()
    await poll(() => page.locator('[data-test="feedback-message"]').textContent()).toBe('提交失败，请重试')
  })
})
