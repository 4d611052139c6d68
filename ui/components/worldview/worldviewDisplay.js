// Tabs, element kinds and quest labels of the worldview screen.
export const TABS = [
  { key: 'location', label: '📍 地点' },
  { key: 'faction', label: '⚔️ 势力' },
  { key: 'rule', label: '📜 规则' },
  { key: 'item', label: '🎒 物品' },
  { key: 'quest', label: '📋 任务' },
]

// `dark`: the kind's text on the dark ground (the light colour reads there too for quests).
export const KINDS = {
  location: { icon: '📍', label: '地点', color: '#4A7C59', dark: '#7B9F86' },
  faction: { icon: '⚔️', label: '势力', color: '#6B9B7A', dark: '#74A182' },
  rule: { icon: '📜', label: '规则', color: '#8B7355', dark: '#A7957E' },
  item: { icon: '🎒', label: '物品', color: '#9B7AB4', dark: '#A88BBE' },
  quest: { icon: '📋', label: '任务', color: '#7B9BB4', dark: '#7B9BB4' },
}

export const EMPTY_TEXTS = {
  location: { icon: '📍', title: '还没有地点', line: '地点信息将通过AI自动提取' },
  faction: { icon: '⚔️', title: '还没有势力', line: '势力信息将通过AI自动提取' },
  rule: { icon: '📜', title: '还没有规则', line: '世界规则将通过AI自动提取' },
  item: { icon: '🎒', title: '还没有物品', line: '特殊物品信息将通过AI自动提取' },
  quest: { icon: '📋', title: '还没有任务', line: '保存章节后将自动提取任务信息' },
}

const QUEST_STATUSES = {
  not_started: { label: '未开始', variant: 'not-started' },
  in_progress: { label: '进行中', variant: 'in-progress' },
  completed: { label: '已完成', variant: 'completed' },
  skipped: { label: '已跳过', variant: 'skipped' },
}
const OTHER_STATUS = { label: '已跳过', variant: 'other' }

export function questStatus(status) {
  return QUEST_STATUSES[status] ?? OTHER_STATUS
}

export function questLine(lineType) {
  if (lineType === 'main')
    return { label: '主线任务', color: '#f57c00', dark: '#F79633', background: 'rgba(255,152,0,0.15)' }
  if (lineType === 'side')
    return { label: '支线任务', color: '#9c27b0', dark: '#C784D2', background: 'rgba(156,39,176,0.15)' }
  return { label: '支线任务', color: null, dark: null, background: null }
}

// Dots for a priority of 0–10; a value outside is shown at the nearest end.
export function priorityDots(priority) {
  const lit = Math.max(0, Math.min(10, Math.round(Number(priority) || 0)))
  return '●'.repeat(lit) + '○'.repeat(10 - lit)
}

export function groupEntries(entries) {
  const groups = { location: [], rule: [], item: [] }
  for (const entry of entries) {
    if (groups[entry.type]) groups[entry.type].push(entry)
  }
  return groups
}
