// The feedback screen's rules, apart from the screen.
const FEEDBACK_MIN = 10
export const FEEDBACK_MAX = 500

// Characters as typed, blanks included.
export function feedbackLength(text) {
  return Array.from(text ?? '').length
}

export function feedbackLengthValid(text) {
  const n = feedbackLength(text)
  return n >= FEEDBACK_MIN && n <= FEEDBACK_MAX
}

// The message of a failed submission: the double-quoted part after "message:" when there is
// one, else the whole text.
export function feedbackFailureText(error) {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error ?? '')
  const at = text.indexOf('message:')
  if (at >= 0) {
    let i = at + 'message:'.length
    while (i < text.length && /\s/.test(text[i])) i++
    if (text[i] === '"') {
      const end = text.indexOf('"', i + 1)
      if (end > i) return text.slice(i + 1, end)
    }
  }
  return text || '提交失败，请重试'
}
