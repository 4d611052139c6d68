// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { byImportance, characterName, importanceStars, trustChip } from '../components/characters/characterDisplay'
import {
  boundImportance,
  filteredThreads,
  highPriority,
  relatedNames,
  statusSegments,
} from '../components/foreshadowing/foreshadowingDisplay'
import { affectedNames, affectedText, readJump, wholeHours } from '../components/timeline/timelineDisplay'
import { compactNumber, escapeHtml, frequencyRows, trendMaximum, trendOption } from '../components/statistics/statisticsFormat'

describe('character card', () => {
  it.each([
    [0, null],
    [3, { text: ' 信任: +3', color: '#6B9B7A', dark: '#8CB197', background: 'rgba(107,155,122,0.15)' }],
    [-1, { text: ' 信任: -1', color: null, dark: null, background: null }],
    [5, { text: ' 信任: +5', color: '#4A7C59', dark: '#89AA93', background: 'rgba(74,124,89,0.15)' }],
    [-3, { text: ' 信任: -3', color: '#D47474', dark: '#DE9494', background: 'rgba(212,116,116,0.15)' }],
    [-6, { text: ' 信任: -6', color: '#C94B4B', dark: '#DC8C8C', background: 'rgba(201,75,75,0.15)' }],
  ])('trust %i', (t, chip) => expect(trustChip(t)).toEqual(chip))

  it('shows stars within five and names an unknown target', () => {
    expect([importanceStars(2), importanceStars(8), importanceStars(-1)]).toEqual(['★★☆☆☆', '★★★★★', '☆☆☆☆☆'])
    expect(characterName([{ id: 'a', name: '甲' }], 'b')).toBe('未知角色')
    expect(characterName([], 'a')).toBe('未知角色')
  })

  it('orders by importance and keeps equal ones in their order', () => {
    const b = (id, importance) => ({ character: { id, importance } })
    expect(byImportance([b('x', 3), b('y', 5), b('z', 3)]).map((e) => e.character.id)).toEqual(['y', 'x', 'z'])
  })
})

describe('foreshadowing panels', () => {
  const t = (id, importance, status = 'active') => ({ id, importance, status })

  it('keeps closed threads out of the high-priority panel and shows at most five', () => {
    const threads = [t('r', 7, 'resolved'), ...Array.from({ length: 6 }, (_, i) => t(`n${i}`, 9))]
    expect(highPriority(threads).map((x) => x.id)).toEqual(['n0', 'n1', 'n2', 'n3', 'n4'])
  })

  it('filters by status and sorts by importance', () => {
    const threads = [t('a', 3), t('b', 8, 'triggered'), t('c', 9)]
    expect(filteredThreads(threads, 'all').map((x) => x.id)).toEqual(['c', 'b', 'a'])
    expect(filteredThreads(threads, 'active').map((x) => x.id)).toEqual(['c', 'a'])
    expect(filteredThreads(threads, 'resolved')).toEqual([])
  })

  it('labels a segment only above a tenth of the total', () => {
    const one = statusSegments({ total: 10, active: 1, triggered: 0, resolved: 0 })
    expect(one[0]).toMatchObject({ percent: 10, text: '' })
    const two = statusSegments({ total: 10, active: 2, triggered: 0, resolved: 0 })
    expect(two[0]).toMatchObject({ percent: 20, text: '活跃 2' })
    expect(statusSegments({ total: 0 })).toEqual([])
  })

  it('names related characters, unknown ones with their id', () => {
    expect(relatedNames('[]', [])).toBe('无关联角色')
    expect(relatedNames('["a","q"]', [{ id: 'a', name: '甲' }])).toBe('甲、未知角色(q)')
    expect(relatedNames('not json', [])).toBe('无关联角色')
  })

  it.each([
    ['12', 10],
    ['0', 1],
    ['7', 7],
    ['6.6', 7],
    ['', null],
    [null, null],
    ['abc', null],
  ])('bounds importance %s to %s', (typed, sent) => expect(boundImportance(typed)).toBe(sent))
})

describe('timeline readings', () => {
  it.each([
    ['张三, 李四', ['张三', '李四']],
    ['["甲","乙"]', ['甲', '乙']],
    ['"独行"', ['独行']],
    [null, []],
    [' , ', []],
  ])('affected characters of %s', (value, names) => expect(affectedNames(value)).toEqual(names))

  it('stores edited names as a JSON list, nothing for an empty text', () => {
    expect(affectedText(' 张三, ,李四 ')).toBe('["张三","李四"]')
    expect(affectedText(' , ')).toBeUndefined()
  })

  it('keeps durations in whole hours', () => {
    expect([wholeHours(''), wholeHours('2.5'), wholeHours(3), wholeHours(-2)]).toEqual([undefined, 3, 3, 0])
  })

  it('bounds a jump by the loaded chapters', () => {
    expect(readJump('0', 20)).toEqual({ error: '请输入 1-20 之间的章节号' })
    expect(readJump('21', 20)).toEqual({ error: '请输入 1-20 之间的章节号' })
    expect(readJump('x', 20)).toEqual({ error: '请输入 1-20 之间的章节号' })
    expect(readJump('7', 20)).toEqual({ index: 7 })
  })
})

describe('statistics formats', () => {
  it.each([
    [123456, '123.5k'],
    [10000, '10.0k'],
    [12345, '12.3k'],
    [9999, '9999'],
    [0, '0'],
  ])('compact %i', (n, text) => expect(compactNumber(n)).toBe(text))

  it('sizes the trend axis and rotates labels past ten points', () => {
    const points = (n, words) => Array.from({ length: n }, (_, i) => ({ date: `2026-01-${String(i + 1).padStart(2, '0')}`, words }))
    expect(trendMaximum(points(1, 50))).toBe(110)
    expect(trendMaximum(points(1, 1234))).toBe(1358)
    expect(trendOption(points(11, 5)).xAxis.axisLabel.rotate).toBe(30)
    expect(trendOption(points(10, 5)).xAxis.axisLabel.rotate).toBe(0)
    const empty = trendOption([{ date: 5, words: 1 }, { date: '2026-01-01', words: '9' }])
    expect(empty.title.text).toBe('暂无数据')
    expect(empty.yAxis.max).toBe(100)
  })

  it('escapes what the tooltip puts into its markup', () => {
    const option = trendOption([{ date: '<img src=x onerror=alert(1)>', words: 12 }])
    const html = option.tooltip.formatter([{ name: '<img src=x onerror=alert(1)>', value: 12 }])
    expect(html).toBe('&lt;img src=x onerror=alert(1)&gt;<br/>字数: <b>12</b>')
    expect(escapeHtml(`a&"'`)).toBe('a&amp;&quot;&#39;')
  })

  it('scales frequency bars to the first entry in rank colours', () => {
    const rows = frequencyRows([
      { characterId: 'a', appearanceCount: 20 },
      { characterId: 'b', appearanceCount: 10 },
      { characterId: 'c', appearanceCount: 5 },
      { characterId: 'd', appearanceCount: 5 },
    ])
    expect(rows.map((r) => [r.percent, r.colours.bar])).toEqual([
      [100, '#FFD700'],
      [50, '#C0C0C0'],
      [25, '#CD7F32'],
      [25, '#5A5A5A'],
    ])
  })
})
