// The story-bible commands answer the built interface through its bridge: a writer's book gets
// a character, and the list the character screen reads shows it.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { invoke, openApp } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
})
afterAll(async () => {
  await browser?.close()
})

describe('story-bible commands through the page bridge', () => {
  it('creates a character and lists it with its profile', async () => {
    const bookId = await invoke(page, 'create_book', { title: '山河' })
    const id = await invoke(page, 'create_character', {
      bookId,
      name: '林远',
      roleType: '主角',
      importance: 8,
      appearance: '黑发',
    })
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/)
    await invoke(page, 'create_character', { bookId, name: '苏晴', importance: 3 })

    const characters = await invoke(page, 'get_characters', { bookId })
    expect(characters.map((c) => c.name)).toEqual(['林远', '苏晴'])
    expect(characters[0]).toEqual({
      id,
      user_id: 0,
      book_id: bookId,
      name: '林远',
      role: '主角',
      importance: 8,
      isActive: true,
      createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/),
      appearance: '黑发',
      personality: null,
      background: null,
    })
    expect(await invoke(page, 'get_character', { id: 'nobody' })).toBeNull()
  })

  it('rejects with the command texts the screens show', async () => {
    await expect(invoke(page, 'update_character', { id: 'nobody', name: 'x' })).rejects.toThrow(
      '角色不存在: nobody',
    )
    await expect(invoke(page, 'get_characters', {})).rejects.toThrow(
      'invalid args `bookId` for command `get_characters`: command get_characters missing required key bookId',
    )
  })

  it('deletes a listed world element by the id its entry carries', async () => {
    const bookId = await invoke(page, 'create_book', { title: '世界' })
    const rowid = await invoke(page, 'create_location', {
      bookId,
      name: '京城',
      firstChapterIndex: 1,
      importance: 6,
    })
    const [entry] = await invoke(page, 'get_worldview_entries', { bookId })
    expect(entry).toMatchObject({ rowid, title: '京城', type: 'location', importance: 5 })
    await invoke(page, 'delete_worldview_entry', { id: entry.id, entryType: entry.type })
    expect(await invoke(page, 'get_worldview_entries', { bookId })).toEqual([])
  })

  it('turns away arguments nested too deep without harm to the next call', async () => {
    const outcome = await page.evaluate(() => {
      let deep = 0
      for (let i = 0; i < 1000; i++) deep = [deep]
      return window.__penlark.invoke('get_characters', { bookId: 1, deep }).then(
        () => 'answered',
        (error) => String(error),
      )
    })
    expect(outcome).toBe('invalid bridge message: nested deeper than 128 levels')
    expect(await invoke(page, 'get_characters', { bookId: 999 })).toEqual([])
  })
})
