// Thread types, statuses and the panels of the foreshadowing screen.
export const THREAD_TYPES = {
  character: { label: '角色', icon: '👤', option: '👤 角色', color: '#7e22ce', background: '#f3e8ff' },
  item: { label: '物品', icon: '🔮', option: '🔮 物品', color: '#b45309', background: '#fef3c7' },
  event: { label: '事件', icon: '⚡', option: '📖 事件', color: '#b91c1c', background: '#fee2e2' },
  location: { label: '地点', icon: '📍', option: '🌍 地点', color: '#15803d', background: '#dcfce7' },
  emotion: { label: '情感', icon: '💕', option: '💕 情感', color: '#be185d', background: '#fce7f3' },
  plot: { label: '剧情', icon: '📖', option: '🎭 剧情', color: '#4338ca', background: '#e0e7ff' },
}
const OTHER_TYPE = { label: '', icon: '', color: '#374151', background: '#f3f4f6' }

export function threadType(type) {
  return THREAD_TYPES[type] ?? OTHER_TYPE
}

export const STATUSES = {
  active: { label: '活跃中', icon: '🌱', edge: '#22c55e', tint: '#f0fdf4' },
  triggered: { label: '已触发', icon: '⚡', edge: '#f97316', tint: '#fff7ed' },
  resolved: { label: '已解决', icon: '✅', edge: '#3b82f6', tint: '#eff6ff' },
  abandoned: { label: '已放弃', icon: '🗑️', edge: '#6b7280', tint: '#f9fafb' },
}

export const FILTERS = [
  { value: 'all', icon: '📊', label: '全部' },
  { value: 'active', icon: '🌱', label: '活跃中' },
  { value: 'triggered', icon: '⚡', label: '已触发' },
  { value: 'resolved', icon: '✅', label: '已解决' },
]

export const STATUS_OPTIONS = [
  { value: 'active', label: '🌱 活跃中' },
  { value: 'triggered', label: '⚡ 已触发' },
  { value: 'resolved', label: '✅ 已解决' },
  { value: 'abandoned', label: '🗑️ 已放弃' },
]

export const IMPORTANCE_MIN = 1
export const IMPORTANCE_MAX = 10

function isOpen(thread) {
  return thread.status === 'active' || thread.status === 'triggered'
}

// The ids in a thread's "relatedCharacters": a list as is, a JSON text parsed; otherwise none.
export function relatedIds(value) {
  if (Array.isArray(value)) return value
  if (typeof value !== 'string') return []
  try {
    const parsed = JSON.parse(value)
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}

export function relatedNames(value, characters) {
  const ids = relatedIds(value)
  if (ids.length === 0) return '无关联角色'
  return ids
    .map((id) => characters.find((c) => c.id === id)?.name ?? `未知角色(${id})`)
    .join('、')
}

// The form's importance as sent: a whole number within 1–10, or null when the field is empty
// (the form refuses to submit then).
export function boundImportance(value) {
  if (value === undefined || value === null || String(value).trim() === '') return null
  const n = Number(value)
  if (!Number.isFinite(n)) return null
  return Math.min(IMPORTANCE_MAX, Math.max(IMPORTANCE_MIN, Math.round(n)))
}

function byImportance(threads) {
  return [...threads].sort((a, b) => (b.importance ?? 0) - (a.importance ?? 0))
}

export function filteredThreads(threads, status) {
  return byImportance(status === 'all' ? threads : threads.filter((t) => t.status === status))
}

export function highPriority(threads) {
  return byImportance(threads.filter((t) => t.importance >= 7 && isOpen(t))).slice(0, 5)
}

// The three segments of the status bar; a segment's text only when it is wide enough to read.
export function statusSegments(stats) {
  const total = stats?.total ?? 0
  if (total <= 0) return []
  return [
    { key: 'active', color: '#22c55e', word: '活跃', count: stats.active ?? 0 },
    { key: 'triggered', color: '#f97316', word: '触发', count: stats.triggered ?? 0 },
    { key: 'resolved', color: '#3b82f6', word: '解决', count: stats.resolved ?? 0 },
  ].map((s) => {
    const percent = (s.count / total) * 100
    return { ...s, percent, text: s.count > 0 && percent > 10 ? `${s.word} ${s.count}` : '' }
  })
}

export function actionsFor(thread) {
  return {
    trigger: thread.status === 'active',
    resolve: isOpen(thread),
    edit: true,
    abandon: isOpen(thread),
  }
}
