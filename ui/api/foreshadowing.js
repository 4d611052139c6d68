// Foreshadowing threads, their statistics and state changes, and the reminder rule for
// threads that have waited too long.
import { invoke } from './bridge'
import { withoutAbsent } from './args'

// A list of character ids travels as its JSON text; no list at all as null.
function relatedText(list) {
  return Array.isArray(list) ? JSON.stringify(list) : null
}

function getForeshadowing(bookId) {
  return invoke('get_foreshadowing', { bookId })
}

function createForeshadowing(bookId, thread) {
  return invoke(
    'create_foreshadowing',
    withoutAbsent({
      bookId,
      threadType: thread.threadType,
      title: thread.title,
      description: thread.description,
      status: thread.status,
      importance: thread.importance,
      triggerConditions: thread.triggerConditions,
      resolutionHints: thread.resolutionHints,
      relatedCharacters: relatedText(thread.relatedCharacters),
    }),
  )
}

async function updateForeshadowing(id, thread) {
  const fields = withoutAbsent({
    id: String(id),
    title: thread.title,
    description: thread.description,
    threadType: thread.threadType,
    importance: thread.importance,
    status: thread.status,
    triggerConditions: thread.triggerConditions,
    resolutionHints: thread.resolutionHints,
    resolvedChapterId: thread.resolvedChapterId,
    resolvedChapterIndex: thread.resolvedChapterIndex,
  })
  if ('relatedCharacters' in thread) fields.relatedCharacters = relatedText(thread.relatedCharacters)
  await invoke('update_foreshadowing', fields)
}

function getForeshadowingStats(bookId) {
  return invoke('get_foreshadowing_stats', { bookId })
}

async function triggerForeshadowing(id) {
  await invoke('trigger_foreshadowing', { id: String(id) })
}

async function abandonForeshadowing(id) {
  await invoke('abandon_foreshadowing', { id: String(id) })
}

// The native side has no resolve command of its own: a resolution is the status "resolved"
// with the chapter it happened in. The resolution hints field has served its purpose once the
// thread is resolved, so a note given here is kept after the hints rather than dropped.
async function resolveForeshadowing({ foreshadowingId, chapterId, chapterIndex, note, hints }) {
  const fields = {
    status: 'resolved',
    resolvedChapterId: chapterId,
    resolvedChapterIndex: chapterIndex,
  }
  if (typeof note === 'string' && note.trim() !== '') {
    const before = typeof hints === 'string' && hints.trim() !== '' ? `${hints.trim()}\n` : ''
    fields.resolutionHints = `${before}解决说明：${note.trim()}`
  }
  await updateForeshadowing(foreshadowingId, fields)
}

function detectForeshadowingRecovery(chapterId, chapterContent) {
  return invoke('detect_foreshadowing_recovery', { chapterId, chapterContent })
}

const URGENCY_RULES = [
  { minImportance: 8, overDistance: 20, urgency: 'critical', suggestion: '高重要度伏笔已超过20章未解决，建议尽快安排回收' },
  { minImportance: 7, overDistance: 30, urgency: 'high', suggestion: '重要伏笔已超过30章未解决，建议安排回收' },
  { minImportance: 6, overDistance: 40, urgency: 'medium', suggestion: '中等重要伏笔已超过40章未解决，可以考虑回收' },
  { minImportance: 5, overDistance: 50, urgency: 'low', suggestion: '普通伏笔已超过50章未解决，可以适时回收或放弃' },
]
const URGENCY_RANK = { critical: 0, high: 1, medium: 2, low: 3 }

// Open threads that have waited past their importance's allowance, most urgent first; equal
// urgency keeps the command's order (Array.prototype.sort is stable).
// For tests: the ranking is checked on its own, without the bridge.
export function rankRecoveryUrgency(threads, currentChapterIndex) {
  const ranked = []
  for (const thread of threads ?? []) {
    if (thread.status !== 'active' && thread.status !== 'triggered') continue
    const distance = currentChapterIndex - thread.chapter_index
    const rule = URGENCY_RULES.find(
      (r) => thread.importance >= r.minImportance && distance > r.overDistance,
    )
    if (!rule) continue
    ranked.push({ foreshadowing: thread, urgency: rule.urgency, distance, suggestion: rule.suggestion })
  }
  return ranked.sort((a, b) => URGENCY_RANK[a.urgency] - URGENCY_RANK[b.urgency])
}

async function getRecoveryUrgency(bookId, currentChapterIndex) {
  return rankRecoveryUrgency(await getForeshadowing(bookId), currentChapterIndex)
}

export const foreshadowingApi = {
  getForeshadowing,
  createForeshadowing,
  updateForeshadowing,
  getForeshadowingStats,
  triggerForeshadowing,
  abandonForeshadowing,
  resolveForeshadowing,
  detectForeshadowingRecovery,
  getRecoveryUrgency,
}
