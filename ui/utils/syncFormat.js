// Display forms of the pairing and transfer screens.

// Seconds as minutes ":" two-digit seconds (4:00, 0:09).
export function formatCountdown(seconds) {
  const s = Math.max(0, Math.floor(seconds))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

// Seconds as two-digit minutes ":" two-digit seconds (05:00).
export function formatCountdownPadded(seconds) {
  const s = Math.max(0, Math.floor(seconds))
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`
}

// "刚刚", "N 分钟前", "N 小时前", "N 天前"; a time that does not parse is "未知时间".
export function relativeTime(value, now = Date.now()) {
  const at = new Date(value).getTime()
  if (value === null || value === undefined || value === '' || Number.isNaN(at)) return '未知时间'
  const m = Math.floor((now - at) / 60_000)
  if (m < 1) return '刚刚'
  if (m < 60) return `${m} 分钟前`
  if (m < 1440) return `${Math.floor(m / 60)} 小时前`
  return `${Math.floor(m / 1440)} 天前`
}

// 0 → "0 B"; else two decimals of the largest 1024 power unit (1572864 → "1.5 MB").
export function formatBytes(bytes) {
  const n = Number(bytes) || 0
  if (n <= 0) return '0 B'
  const units = ['B', 'KB', 'MB', 'GB']
  const e = Math.min(units.length - 1, Math.floor(Math.log(n) / Math.log(1024)))
  const value = Math.round((n / 1024 ** e) * 100) / 100
  return `${value} ${units[e]}`
}

// A six-symbol code in groups of two: "AB CD EF".
export function groupedCode(code) {
  return (code ?? '').match(/.{1,2}/g)?.join(' ') ?? ''
}
