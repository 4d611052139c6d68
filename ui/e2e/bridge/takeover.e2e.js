// The rig's command take-over: a named command fails with the given text or answers the given
// value through the page's bridge, the other commands run, and restoring runs it again.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { answerCommand, failCommand, invoke, openApp, restoreCommands } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl, { path: '/login' }))
})
afterEach(() => restoreCommands(baseUrl))
afterAll(async () => {
  await browser?.close()
})

const taken = async () => (await fetch(new URL('/__e2e/fail', baseUrl))).json()
const post = (body) =>
  fetch(new URL('/__e2e/fail', baseUrl), { method: 'POST', headers: { 'content-type': 'application/json' }, body })

describe('the rig taking a command over', () => {
  it('fails or answers only the named command until it is restored', async () => {
    await failCommand(baseUrl, 'get_books', '磁盘不可读')
    await answerCommand(baseUrl, 'get_chapters', [{ id: 7, title: '假的' }])
    expect(await taken()).toEqual({ get_books: { error: '磁盘不可读' }, get_chapters: { answer: [{ id: 7, title: '假的' }] } })
    await expect(invoke(page, 'get_books')).rejects.toThrow('磁盘不可读')
    expect(await invoke(page, 'get_chapters', { bookId: 1 })).toEqual([{ id: 7, title: '假的' }])
    expect(await invoke(page, 'greet', { name: 'penlark' })).toMatch(/penlark/)

    await restoreCommands(baseUrl, 'get_books')
    expect(Array.isArray(await invoke(page, 'get_books'))).toBe(true)
    await restoreCommands(baseUrl)
    expect(await taken()).toEqual({})
    expect(await invoke(page, 'get_chapters', { bookId: 1 })).toEqual([])
  })

  it.each([['not json'], ['[]'], ['{"error":"x"}'], ['{"cmd":3}'], ['{"cmd":"get_books","error":5}']])(
    'refuses the body %s and takes nothing over',
    async (body) => {
      expect((await post(body)).status).toBe(400)
      expect(await taken()).toEqual({})
    },
  )
})
