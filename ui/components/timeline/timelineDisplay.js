// Event types, seasons and the readings of an event's fields on the timeline screen.
export const PAGE_SIZE = 20

export const EVENT_TYPES = [
  { value: 'time_change', label: '时间变化', icon: '⏰', color: '#F59E0B', dark: '#F59E0B' },
  { value: 'season_change', label: '季节变化', icon: '🍂', color: '#10B981', dark: '#1EBD89' },
  { value: 'important_event', label: '重要事件', icon: '⭐', color: '#EF4444', dark: '#F47C7C' },
  { value: 'character_event', label: '角色事件', icon: '👤', color: '#8B5CF6', dark: '#AF8FF9' },
]

export const SEASONS = {
  spring: { label: '春', color: '#10B981' },
  summer: { label: '夏', color: '#EF4444' },
  autumn: { label: '秋', color: '#F59E0B' },
  winter: { label: '冬', color: '#3B82F6' },
}

export const LEGEND = [{ icon: '📖', label: '章节', color: '#6366F1' }, ...EVENT_TYPES]

// Any other type (the save pipeline writes "chapter") has no icon, label or colour.
export function eventType(value) {
  return EVENT_TYPES.find((t) => t.value === value) ?? { value, label: '', icon: '', color: '' }
}

// The names of an event's affected characters: a JSON list, a JSON text, or a plain
// comma-separated text.
export function affectedNames(value) {
  if (value === undefined || value === null || value === '') return []
  let parsed
  try {
    parsed = JSON.parse(value)
  } catch {
    parsed = undefined
  }
  if (Array.isArray(parsed)) return parsed.map((item) => String(item))
  if (typeof parsed === 'string') return [parsed]
  return String(value)
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '')
}

// The edit form's comma-separated names as the JSON text the event stores; absent when no
// name is left.
export function affectedText(commaSeparated) {
  const names = String(commaSeparated ?? '')
    .split(/[,，]/)
    .map((part) => part.trim())
    .filter((part) => part !== '')
  return names.length > 0 ? JSON.stringify(names) : undefined
}

// The event stores whole hours: an empty field is no duration, anything else is rounded to
// the nearest hour (never below 0).
export function wholeHours(value) {
  if (value === undefined || value === null || String(value).trim() === '') return undefined
  const n = Number(value)
  if (!Number.isFinite(n)) return undefined
  return Math.max(0, Math.round(n))
}

// A jump target: the chapter index typed, or the error line when it is out of range.
export function readJump(text, loadedCount) {
  const trimmed = String(text ?? '').trim()
  const n = /^[+-]?\d+$/.test(trimmed) ? Number.parseInt(trimmed, 10) : Number.NaN
  if (Number.isNaN(n) || n < 1 || n > loadedCount) {
    return { error: `请输入 1-${loadedCount} 之间的章节号` }
  }
  return { index: n }
}

// Events by chapter id, for the chapters not yet given theirs.
export function assignEvents(chapters, events, assigned) {
  const byChapter = {}
  for (const chapter of chapters) {
    if (assigned.has(chapter.id)) continue
    byChapter[chapter.id] = events.filter((e) => e.chapterId === chapter.id)
  }
  return byChapter
}
