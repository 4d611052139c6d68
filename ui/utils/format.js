// Numbers and native times as the screens show them. Native times are UTC texts
// "%Y-%m-%d %H:%M:%S"; numbers are grouped with an explicit zh-CN locale because the window's
// engine and Chromium group differently under the C locale.
import { DAY_MS, JUST_SAVED_MS, MINUTES_SAVED_MS } from '../timings'

const LOCALE = 'zh-CN'

export function formatNumber(value) {
  return Number(value ?? 0).toLocaleString(LOCALE)
}

// Milliseconds since 1970 of a native UTC time text; NaN when it does not parse.
// For tests: checked on its own, without a screen.
export function parseNativeTime(text) {
  if (typeof text !== 'string') return NaN
  const m = text.trim().match(/^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/)
  if (!m) return NaN
  const [, y, mo, d, h, mi, s] = m.map(Number)
  return Date.UTC(y, mo - 1, d, h, mi, s)
}

// Whole days elapsed since a native time text; NaN when it does not parse.
function daysSince(text, now = Date.now()) {
  const at = parseNativeTime(text)
  return Number.isNaN(at) ? NaN : Math.floor((now - at) / DAY_MS)
}

// The age of a chapter: 今天, 昨天, N天前, N周前, N个月前, N年前.
export function formatDate(text, now = Date.now()) {
  if (!text) return ''
  const d = daysSince(text, now)
  if (Number.isNaN(d)) return ''
  if (d <= 0) return '今天'
  if (d === 1) return '昨天'
  if (d < 7) return `${d}天前`
  if (d < 30) return `${Math.floor(d / 7)}周前`
  if (d < 365) return `${Math.floor(d / 30)}个月前`
  return `${Math.floor(d / 365)}年前`
}

export function formatWordCount(count) {
  const n = Number(count ?? 0)
  return n < 1000 ? `${n}字` : `${(n / 1000).toFixed(1)}k字`
}

// The shelf's update label: 未更新, 今天, 昨天, N天前, or the month and day.
export function formatBookUpdate(text, now = Date.now()) {
  if (!text) return '未更新'
  const d = daysSince(text, now)
  if (Number.isNaN(d)) return '未更新'
  if (d <= 0) return '今天'
  if (d === 1) return '昨天'
  if (d < 7) return `${d}天前`
  return new Date(parseNativeTime(text)).toLocaleDateString(LOCALE, {
    month: 'short',
    day: 'numeric',
  })
}

// The chapter editor's label for its last save.
export function formatSavedLabel(savedAt, now = Date.now()) {
  const elapsed = now - savedAt
  if (elapsed < JUST_SAVED_MS) return '刚刚保存'
  if (elapsed < MINUTES_SAVED_MS) return `${Math.floor(elapsed / JUST_SAVED_MS)}分钟前保存`
  return new Date(savedAt).toLocaleTimeString(LOCALE)
}
