// @vitest-environment node
// The fixed colours of the tables (world-element kinds, quest lines, event types, trust chips,
// graph roles, statistics values) on the dark ground: each dark value reads at 4.5:1 or more
// on every dark surface, under its own chip ground where it has one; the light values stay.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { KINDS, questLine } from '../components/worldview/worldviewDisplay'
import { EVENT_TYPES } from '../components/timeline/timelineDisplay'
import { trustChip } from '../components/characters/characterDisplay'
import { edgeTrustChip } from '../components/relationships/edgeStyle'
import { roleStyle } from '../components/relationships/roleStyle'
import { OVERVIEW_INKS, RANK_COLOURS, frequencyRows } from '../components/statistics/statisticsFormat'
import { fixedInk } from '../utils/fixedInk'

// WCAG 2 contrast of two opaque colours.
const channels = (text) => {
  const hex = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(text)
  if (hex) {
    const n = hex[1]
    return { r: parseInt(n.slice(0, 2), 16), g: parseInt(n.slice(2, 4), 16), b: parseInt(n.slice(4, 6), 16), a: hex[2] ? parseInt(hex[2], 16) / 255 : 1 }
  }
  const [r, g, b, a = 1] = /rgba?\(([^)]+)\)/.exec(text)[1].split(',').map(Number)
  return { r, g, b, a }
}
const over = (top, under) => ({
  r: top.r * top.a + under.r * (1 - top.a),
  g: top.g * top.a + under.g * (1 - top.a),
  b: top.b * top.a + under.b * (1 - top.a),
  a: 1,
})
const luminance = ({ r, g, b }) => {
  const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
}
const ratio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

// The dark theme's surfaces, read from the theme's own style sheet.
const theme = readFileSync(resolve(__dirname, '../styles/theme.css'), 'utf8')
const darkBlock = theme.slice(theme.indexOf(":root[data-theme='dark']"))
const surface = (name) => new RegExp(`--reading-bg-${name}:\\s*(#[0-9a-f]{6})`, 'i').exec(darkBlock)[1]
const SURFACES = ['primary', 'secondary', 'tertiary', 'elevated'].map(surface)

// Every text in a fixed colour: [where, light, dark, its own ground or null].
const inks = [
  ...Object.entries(KINDS).map(([k, v]) => [`kind ${k}`, v.color, v.dark, null]),
  ...['main', 'side'].map((k) => [`quest line ${k}`, questLine(k).color, questLine(k).dark, questLine(k).background]),
  ...EVENT_TYPES.map((t) => [`event ${t.value}`, t.color, t.dark, `${t.color}20`]),
  ...[5, 2, -2, -5].map((t) => [`trust ${t}`, trustChip(t).color, trustChip(t).dark, trustChip(t).background]),
  ...['protagonist', 'antagonist', 'supporting', 'minor', 'mentioned', 'other'].map((r) => [`graph role ${r}`, roleStyle(r).color, roleStyle(r).dark, null]),
  ...[5, -5].map((t) => [`graph trust ${t}`, edgeTrustChip(t).color, edgeTrustChip(t).dark, edgeTrustChip(t).background]),
  ...Object.entries(OVERVIEW_INKS).map(([k, v]) => [`overview ${k}`, v.color, v.dark, `${v.color}14`]),
  ...frequencyRows(Array.from({ length: 5 }, (_, i) => ({ characterId: String(i), characterName: '甲', appearanceCount: 5 - i }))).map(
    (r) => [`rank ${r.rank}`, r.colours.rank, r.colours.rankDark ?? r.colours.rank, null],
  ),
]

describe('fixed colours on the dark ground', () => {
  it('reads the four dark surfaces from the theme', () => {
    expect(SURFACES).toEqual(['#1a1a1a', '#242424', '#2e2e2e', '#2a2a2a'])
  })

  it.each(inks)('%s reads at 4.5:1 or more on every dark surface', (where, light, dark, ground) => {
    for (const base of SURFACES) {
      const under = ground ? over(channels(ground), channels(base)) : channels(base)
      expect(ratio(channels(dark), under), `${where} on ${base}`).toBeGreaterThanOrEqual(4.5)
    }
  })

  it('keeps the light values of the tables', () => {
    expect(Object.values(KINDS).map((k) => k.color)).toEqual(['#4A7C59', '#6B9B7A', '#8B7355', '#9B7AB4', '#7B9BB4'])
    expect([questLine('main').color, questLine('side').color]).toEqual(['#f57c00', '#9c27b0'])
    expect(EVENT_TYPES.map((t) => t.color)).toEqual(['#F59E0B', '#10B981', '#EF4444', '#8B5CF6'])
    expect(Object.values(OVERVIEW_INKS).map((v) => v.color)).toEqual(['#5A5A5A', '#6B9B7A', '#C9A227', '#C94B4B'])
    expect(RANK_COLOURS.map((c) => c.rank)).toEqual(['#FFD700', '#C0C0C0', '#CD7F32'])
    expect(['protagonist', 'antagonist', 'supporting', 'minor', 'mentioned', 'other'].map((r) => roleStyle(r).color)).toEqual(
      ['#4A7C59', '#C94B4B', '#6B9B7A', '#8B7355', '#888888', '#6B9B7A'],
    )
  })

  it('hands both values to the style, the dark one falling back to the light', () => {
    expect(fixedInk('#111111', '#eeeeee', { background: 'red' })).toEqual({
      '--fixed-ink': '#111111',
      '--fixed-ink-dark': '#eeeeee',
      background: 'red',
    })
    expect(fixedInk('#111111')['--fixed-ink-dark']).toBe('#111111')
  })
})
