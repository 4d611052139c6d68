// What the character card shows: role badges, stars, trust chips and relationship targets.
const ROLE_BADGES = {
  protagonist: { label: '主角', color: '#4A7C59' },
  antagonist: { label: '反派', color: '#C94B4B' },
  supporting: { label: '配角', color: '#6B9B7A' },
  minor: { label: '次要', color: '#8B7355' },
  mentioned: { label: '提及', color: '#888888' },
}

export function roleBadge(role) {
  return ROLE_BADGES[role] ?? ROLE_BADGES.supporting
}

// Five stars; an importance outside 0–5 is shown at the nearest end so the row keeps its size.
export function importanceStars(importance, scale = 5) {
  const lit = Math.max(0, Math.min(scale, Math.round(Number(importance) || 0)))
  return '★'.repeat(lit) + '☆'.repeat(scale - lit)
}

// The chip beside a relationship; null for a trust level of 0, which shows none. A null
// colour means the theme's neutral (tertiary) colours.
export function trustChip(level) {
  const t = Number(level) || 0
  if (t === 0) return null
  const text = ` 信任: ${t > 0 ? '+' : ''}${t}`
  // `dark`: the chip's text on the dark ground.
  if (t >= 5) return { text, color: '#4A7C59', dark: '#89AA93', background: 'rgba(74,124,89,0.15)' }
  if (t >= 2) return { text, color: '#6B9B7A', dark: '#8CB197', background: 'rgba(107,155,122,0.15)' }
  if (t <= -5) return { text, color: '#C94B4B', dark: '#DC8C8C', background: 'rgba(201,75,75,0.15)' }
  if (t <= -2) return { text, color: '#D47474', dark: '#DE9494', background: 'rgba(212,116,116,0.15)' }
  return { text, color: null, dark: null, background: null }
}

export function characterName(characters, id) {
  return characters.find((c) => c.id === id)?.name ?? '未知角色'
}

// Most important first; equal importance keeps the given order (the sort is stable).
export function byImportance(bundles) {
  return bundles
    .filter((b) => typeof b.character.importance === 'number')
    .sort((a, b) => b.character.importance - a.character.importance)
}
