// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { countWords } from '../utils/countWords'
import { editorContent } from '../components/editor/normalize'
import {
  formatBookUpdate,
  formatDate,
  formatNumber,
  formatSavedLabel,
  formatWordCount,
  parseNativeTime,
} from '../utils/format'

describe('countWords', () => {
  it.each([
    ['第一章\nHello world 2024', 6],
    ['<p>你好</p>', 2],
    ['<p></p>', 0],
    ['', 0],
    [null, 0],
    ['a&amp;b', 3],
    ['<p>一，二。<br>three-four</p>', 4],
    ['〇𠀀ひらがな', 0],
    ['<span style="color: red">红</span>字', 2],
  ])('%j counts %i', (text, expected) => {
    expect(countWords(text)).toBe(expected)
  })
})

// Every range the count takes, at its first and last code point and one beyond each end.
describe('countWords at the edges of every range it counts', () => {
  const RANGES = [
    ['Chinese characters', 0x4e00, 0x9fa5],
    ['digits', 0x30, 0x39],
    ['capital letters', 0x41, 0x5a],
    ['small letters', 0x61, 0x7a],
  ]
  const at = (code) => String.fromCodePoint(code)
  const hex = (code) => code.toString(16).toUpperCase().padStart(4, '0')
  const edges = RANGES.flatMap(([name, first, last]) =>
    [
      [first - 1, 0],
      [first, 1],
      [last, 1],
      [last + 1, 0],
    ].map(([code, expected]) => [name, hex(code), code, expected]),
  )
  it.each(edges)('%s: U+%s (%i) counts %i', (name, shown, code, expected) => {
    expect(countWords(at(code))).toBe(expected)
    // Also inside text and between tags, where a run or a neighbour must not carry it.
    expect(countWords(`，${at(code)}，`)).toBe(expected)
    expect(countWords(`<p>${at(code)}</p>`)).toBe(expected)
  })
  it('counts each Chinese edge character once, side by side', () => {
    expect(countWords(at(0x4e00) + at(0x9fa5) + at(0x9fa6) + at(0x4dff))).toBe(2)
  })
})

describe('countWords at the edges of a tag', () => {
  it.each([
    ['ab<br>cd', 1],
    ['a<b', 2],
    ['x>y', 2],
    ['<i>b<c', 2],
    ['<p>字</p>中<', 2],
    ['<<b>>c', 1],
  ])('%j counts %i', (text, expected) => {
    expect(countWords(text)).toBe(expected)
  })
})

describe('editorContent', () => {
  it('takes a value with an HTML tag as HTML and any other as text, one paragraph of its lines', () => {
    const lines = (...content) => ({ type: 'doc', content: [{ type: 'paragraph', content }] })
    const text = (t) => ({ type: 'text', text: t })
    const br = { type: 'hardBreak' }
    expect(editorContent('一\n二')).toEqual(lines(text('一'), br, text('二')))
    expect(editorContent('a<b 与 <i>斜</i>')).toEqual(lines(text('a<b 与 <i>斜</i>')))
    expect(editorContent('一\n<p>二</p>')).toBe('一\n<p>二</p>')
    expect(editorContent('<pre>代码</pre>\n')).toBe('<pre>代码</pre>\n')
    expect(editorContent('<h4>四</h4>')).toBe('<h4>四</h4>')
    expect(editorContent('<P>大写</P>\n')).toEqual(lines(text('<P>大写</P>'), br))
    expect(editorContent(null)).toBe('')
  })
})

describe('native times and figures', () => {
  const now = Date.UTC(2024, 5, 15, 12, 0, 0)
  const ago = (days, extraMs = 0) => {
    const t = new Date(now - days * 86_400_000 - extraMs)
    return t.toISOString().slice(0, 19).replace('T', ' ')
  }

  it('reads native time texts as UTC', () => {
    expect(parseNativeTime('2024-06-15 12:00:00')).toBe(now)
    expect(parseNativeTime('nonsense')).toBeNaN()
    expect(parseNativeTime(undefined)).toBeNaN()
  })

  it.each([
    [0, '今天'],
    [1, '昨天'],
    [6, '6天前'],
    [13, '1周前'],
    [45, '1个月前'],
    [400, '1年前'],
  ])('a chapter changed %i days ago is "%s"', (days, text) => {
    expect(formatDate(ago(days, 1000), now)).toBe(text)
  })

  it('gives an empty age for an empty time', () => {
    expect(formatDate('', now)).toBe('')
  })

  it('labels a book update by day, then by month and day', () => {
    expect(formatBookUpdate('', now)).toBe('未更新')
    expect(formatBookUpdate(ago(0), now)).toBe('今天')
    expect(formatBookUpdate(ago(1), now)).toBe('昨天')
    expect(formatBookUpdate(ago(3), now)).toBe('3天前')
    expect(formatBookUpdate('2024-01-05 08:00:00', now)).toBe('1月5日')
  })

  it('formats word counts and groups digits in zh-CN', () => {
    expect([999, 1000, 1500, 12340].map(formatWordCount)).toEqual(['999字', '1.0k字', '1.5k字', '12.3k字'])
    expect(formatNumber(12345)).toBe('12,345')
    expect(formatNumber(undefined)).toBe('0')
  })

  it('labels the last save by its age', () => {
    expect(formatSavedLabel(now - 59_000, now)).toBe('刚刚保存')
    expect(formatSavedLabel(now - 5 * 60_000, now)).toBe('5分钟前保存')
    expect(formatSavedLabel(now - 2 * 3600_000, now)).toMatch(/\d{1,2}:\d{2}:\d{2}/)
  })
})
