import { describe, expect, it } from 'vitest'
import { breadcrumbsFor } from '../router/breadcrumbs'
import { PALETTE_ENTRIES, filterPalette, groupPalette } from '../router/navigation'
import { matchShortcut } from '../utils/shortcuts'
import { matchBooks } from '../components/books/bookLook'
import { coverGradient, bookIcon, badgeColour, coverText } from '../components/books/bookLook'
import { routes } from '../router/routes'

describe('breadcrumbs', () => {
  const trail = (name, title) =>
    breadcrumbsFor({ name, meta: { title } }).map((c) => (c.to ? `${c.label}>${c.to}` : c.label))

  it('follows the table and falls back to the title or 首页', () => {
    expect(trail('ChapterEdit')).toEqual(['首页>/home', '我的书籍>/books', '编辑章节'])
    expect(trail('Statistics')).toEqual(['首页>/home', '分析中心>/analysis', '写作统计'])
    expect(trail('HotIdeaDetail')).toEqual(['首页>/home', '热门灵感>/hot-ideas', '灵感详情'])
    expect(trail('Feedback', '投诉与建议')).toEqual(['投诉与建议'])
    expect(trail('ConnectedDevices', '传输中心')).toEqual(['传输中心'])
    expect(trail(undefined)).toEqual(['首页'])
  })
})

describe('command palette', () => {
  it('filters by label or group in lower case and groups in order of appearance', () => {
    expect(filterPalette(PALETTE_ENTRIES, '导航')).toHaveLength(7)
    expect(filterPalette(PALETTE_ENTRIES, '')).toHaveLength(9)
    expect(filterPalette(PALETTE_ENTRIES, '主题').map((e) => e.id)).toEqual(['op-theme'])
    expect(filterPalette([{ label: 'Theme', group: 'X' }], 'tHEME')).toHaveLength(1)
    expect(filterPalette([{ label: 'Theme', group: 'X' }], 'x')).toHaveLength(1)
    expect(filterPalette([{ label: 'Theme', group: 'X' }], 'y')).toHaveLength(0)
    expect(groupPalette(PALETTE_ENTRIES).map((g) => [g.name, g.items.length])).toEqual([
      ['导航', 7],
      ['操作', 2],
    ])
  })

  it('leads every entry to a route the table knows', () => {
    const children = routes.find((r) => r.path === '/').children.map((c) => `/${c.path}`)
    for (const entry of PALETTE_ENTRIES.filter((e) => e.to)) {
      const path = typeof entry.to === 'string' ? entry.to : entry.to.path
      expect(children, entry.id).toContain(path)
    }
  })
})

describe('shortcut matching', () => {
  const shortcuts = [
    { key: 'k', ctrl: true, name: 'palette' },
    { key: ',', ctrl: true, name: 'theme' },
  ]
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods })

  it.each([
    [key('k', { ctrlKey: true }), 'palette'],
    [key('K', { metaKey: true }), 'palette'],
    [key(',', { ctrlKey: true }), 'theme'],
    [key('k'), null],
    [key('k', { ctrlKey: true, shiftKey: true }), null],
    [key('k', { ctrlKey: true, altKey: true }), null],
  ])('%j → %s', (event, name) => {
    expect(matchShortcut(shortcuts, event)?.name ?? null).toBe(name)
  })
})

describe('the shelf', () => {
  const books = [
    { id: 1, title: '星海 Voyage', description: null },
    { id: 2, title: '山河', description: '一段 旅程' },
  ]
  it('searches titles and descriptions as typed', () => {
    const titles = (s) => matchBooks(books, s).map((b) => b.id)
    expect(titles('   ')).toEqual([1, 2])
    expect(titles('voyage')).toEqual([1])
    expect(titles('旅程')).toEqual([2])
    expect(titles(' 旅程')).toEqual([2])
    expect(titles('山河 ')).toEqual([])
  })

  it('draws covers, icons and badges by id and type', () => {
    expect(coverGradient(3)).toBe(coverGradient(11))
    expect(coverGradient(0)).toContain('#4A7C59 0%')
    expect(bookIcon({ is_completed: true, type_name: '科幻' })).toBe('📕')
    expect(bookIcon({ type_name: '科幻' })).toBe('🚀')
    expect(bookIcon({ type_name: '言情' })).toBe('📖')
    expect(badgeColour('言情')).toBe('#F5F5F5')
    expect([coverText('剑'), coverText('山河'), coverText('星辰大海')]).toEqual(['剑', '山河', '星辰'])
  })
})
