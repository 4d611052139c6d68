// The manuscript word count: tags removed, then each character U+4E00..U+9FA5 counts one and
// each run of ASCII letters and digits counts one.
//
// One pass over the text without building the tagless copy: a chapter can hold millions of
// characters, and the count runs whenever the text changes. A tag is "<" up to the next ">";
// a "<" with no ">" after it is text. Removing a tag joins what is on either side of it, so a
// run of letters goes on across it.
//
// The count is also kept for a text that grows at its end (a streamed continuation): a count
// record takes each added piece in turn and always equals the count of the whole. A "<" whose
// ">" has not come yet is the one undecided place: what follows it is counted twice over, as
// text (in case no ">" ever comes) and not at all (in case one does).
//   { words, inRun }: the count up to the undecided "<", or of everything when there is none;
//   open: whether such a "<" is waiting; openWords, openInRun: what follows it, read as text.
export const NO_WORDS = Object.freeze({ words: 0, inRun: false, open: false, openWords: 0, openInRun: false })

const isHan = (c) => c >= 0x4e00 && c <= 0x9fa5
const isAlnum = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122)

// Counts s[from..] as text with no tags in it, from the given run state.
function countPlain(s, from, words, inRun) {
  for (let i = from; i < s.length; i += 1) {
    const c = s.charCodeAt(i)
    if (isHan(c)) {
      words += 1
      inRun = false
    } else if (isAlnum(c)) {
      if (!inRun) words += 1
      inRun = true
    } else inRun = false
  }
  return { words, inRun }
}

export function countMore(state, piece) {
  const s = String(piece ?? '')
  if (s === '') return state
  let { words, inRun } = state
  let i = 0
  if (state.open) {
    const close = s.indexOf('>')
    if (close < 0) {
      const rest = countPlain(s, 0, state.openWords, state.openInRun)
      return { words, inRun, open: true, openWords: rest.words, openInRun: rest.inRun }
    }
    i = close + 1
  }
  const n = s.length
  for (; i < n; i += 1) {
    const c = s.charCodeAt(i)
    if (c === 60 /* < */) {
      const close = s.indexOf('>', i + 1)
      if (close >= 0) {
        i = close
        continue
      }
      // The "<" itself is no letter: what follows it starts a run of its own.
      const rest = countPlain(s, i + 1, 0, false)
      return { words, inRun, open: true, openWords: rest.words, openInRun: rest.inRun }
    }
    if (isHan(c)) {
      words += 1
      inRun = false
    } else if (isAlnum(c)) {
      if (!inRun) words += 1
      inRun = true
    } else inRun = false
  }
  return { words, inRun, open: false, openWords: 0, openInRun: false }
}

export const wordsOf = (state) => state.words + (state.open ? state.openWords : 0)

export function countWords(text) {
  if (!text) return 0
  return wordsOf(countMore(NO_WORDS, text))
}

// The count of a piece of a longer text, and what it takes to join it to its neighbours: a run
// of letters at its end goes on into a run at the next piece's start. `text` nothing but tags
// (or nothing) is `empty`, and joins its neighbours to each other. A piece ends where a tag
// ends: each "<" in it has its ">" in it too.
export function countedPiece(text) {
  const s = text ? String(text) : ''
  let first = 0
  while (first < s.length && s.charCodeAt(first) === 60 /* < */) {
    const close = s.indexOf('>', first + 1)
    if (close < 0) break
    first = close + 1
  }
  const state = countMore(NO_WORDS, s)
  return { count: wordsOf(state), empty: first >= s.length, starts: first < s.length && isAlnum(s.charCodeAt(first)), ends: state.inRun }
}

// The count of pieces (countedPiece) one after another, as a piece itself.
export function joinCounts(pieces) {
  let joined = { count: 0, empty: true, starts: false, ends: false }
  for (const piece of pieces) {
    if (piece.empty) continue
    if (joined.empty) {
      joined = { ...piece }
      continue
    }
    joined.count += piece.count - (joined.ends && piece.starts ? 1 : 0)
    joined.ends = piece.ends
  }
  return joined
}
