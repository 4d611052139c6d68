// Masks the service's sensitive words in what the writer types. One instance for the page.
import { sensitiveWordApi } from '../api/sensitiveWord'

// A word that is empty or holds only white space masks nothing and is dropped.
const EMPTY_WORD_PATTERN = /^\s*$/

// Between two letters of a word any run of characters that are neither ASCII letters nor
// common CJK ideographs may stand ("a-b.c" still reads as "abc").
const GAP = '[^A-Za-z\\u4E00-\\u9FA5]*'
const SYNTAX = /[\\^$.*+?()[\]{}|/]/g

// Every character of the word is taken literally: a word such as "(" or "a+" must neither
// break the pattern nor widen it.
function wordPattern(word) {
  const letters = Array.from(word).map((ch) => ch.replace(SYNTAX, '\\$&'))
  return new RegExp(letters.join(GAP), 'giu')
}

// For tests: checked on its own, without the service.
export function maskText(text, words, mask = '***') {
  if (!words.length || !text) return text
  let out = text
  for (const word of words) out = out.replace(wordPattern(word), () => mask)
  return out
}

// Where the caret belongs after `before` became `after`: the text behind the caret is kept as
// it was, so the caret stays in front of it.
export function caretAfterMask(before, after, caret) {
  const tail = before.length - caret
  if (tail <= after.length && before.slice(caret) === after.slice(after.length - tail)) {
    return after.length - tail
  }
  return Math.min(caret, after.length)
}

// For tests: checked on its own, without the service.
export function cleanWordList(list) {
  const seen = new Set()
  const words = []
  for (const raw of Array.isArray(list) ? list : []) {
    if (typeof raw !== 'string' || EMPTY_WORD_PATTERN.test(raw)) continue
    const word = raw.toLowerCase()
    if (seen.has(word)) continue
    seen.add(word)
    words.push(word)
  }
  return words
}

export class SensitiveWordService {
  static #instance = null

  static getInstance() {
    if (!SensitiveWordService.#instance) SensitiveWordService.#instance = new SensitiveWordService()
    return SensitiveWordService.#instance
  }

  words = []
  // Typed text is masked only once a load has finished, successfully or not.
  ready = false

  async loadSensitiveWords() {
    console.log('SensitiveWordService: Loading sensitive words...')
    this.ready = false
    try {
      this.words = cleanWordList((await sensitiveWordApi.getEnabledSensitiveWords()) ?? [])
      console.log('SensitiveWordService: Loaded ' + this.words.length + ' sensitive words')
    } catch (error) {
      console.error('SensitiveWordService: Failed to load -', error)
      this.words = []
    } finally {
      this.ready = true
    }
  }

  filterSensitiveWords(text, mask = '***') {
    return maskText(text, this.words, mask)
  }
}

export default SensitiveWordService
