// The chapter as the writing screen shows it while a continuation streams into it: parsed once
// when it is shown, then per chunk only the text the chunk adds. What it draws, its plain text
// and its word count are always those of the whole text read afresh (htmlTree, htmlToPlainText
// and countWords of it); only the work is smaller.
//
// Two kinds of chapter:
//   plain: the screen's own text with line feeds; drawn one block per line, each line with its
//     line feed, so the blocks read back as the text itself. The line after the last line feed
//     is drawn only when it holds something: a text ending in a line feed shows no empty line
//     after it, as a text with line feeds in one box does not.
//   html: a chapter written in the editor (`markup`, kept as it came) with the continuation
//     (`text`) after it as paragraphs, one per non-blank line (appendParagraphs).
// Blocks come in groups of `groupSize`: every group but the last is finished and never changes,
// so a chunk changes the last group only and the page redraws that one.
import {
  NO_PLAIN, appendParagraphs, htmlToPlainText, htmlTree, isBlankLine, isMarkup, lineParagraph,
  parseInert, plainMore, rawText, treeBlocks,
} from './htmlText'
import { NO_WORDS, countMore, countWords, wordsOf } from '../utils/countWords'

const GROUP_SIZE = 64

// A paragraph no editor writes, put after the chapter's HTML once: when it comes out as the
// last block of the page, alone and unchanged, the HTML closes every element it opens that
// would take in what follows it (a list item, a comment, a table, a mark left open), and any
// paragraph appended later parses on its own exactly as it does after the chapter.
const PROBE_TEXT = '\u2063probe\u2063'
const PROBE = `<p>${PROBE_TEXT}</p>`

function endsOpen(body) {
  const probe = body.lastChild
  const alone =
    probe?.nodeName === 'P' &&
    probe.attributes.length === 0 &&
    probe.childNodes.length === 1 &&
    probe.firstChild.nodeType === 3 &&
    probe.firstChild.nodeValue === PROBE_TEXT
  if (alone) probe.remove()
  return !alone
}

// Groups: finished groups (`done`) and the blocks of the last one so far (`tail`).
function withBlocks(groups, blocks, size) {
  let { done, tail } = groups
  for (const block of blocks) {
    tail = [...tail, block]
    if (tail.length >= size) {
      done = [...done, tail]
      tail = []
    }
  }
  return { done, tail }
}

function groupsOf(blocks, size) {
  const done = []
  for (let i = 0; i + size <= blocks.length; i += size) done.push(blocks.slice(i, i + size))
  return { done, tail: blocks.slice(done.length * size) }
}

function shownGroups(groups, open) {
  const last = open === null ? groups.tail : [...groups.tail, open]
  return last.length === 0 ? groups.done : [...groups.done, last]
}

// Splits the line after the last line feed plus a chunk into the lines the chunk finishes and
// the line still open.
function finishLines(open, chunk) {
  const parts = (open + chunk).split('\n')
  return { finished: parts.slice(0, -1), open: parts.at(-1) }
}

// ---- plain text ----

function plainChapter(text, size) {
  const lines = text.split('\n')
  const open = lines.pop()
  const groups = groupsOf(lines.map((line) => line + '\n'), size)
  return shownPlain({ kind: 'plain', size, text, open, groups, words: countMore(NO_WORDS, text) })
}

function shownPlain(chapter) {
  const open = chapter.open === '' ? null : chapter.open
  return {
    ...chapter,
    shown: shownGroups(chapter.groups, open),
    plainText: chapter.text,
    wordCount: wordsOf(chapter.words),
  }
}

function addPlain(chapter, chunk) {
  const { finished, open } = finishLines(chapter.open, chunk)
  return shownPlain({
    ...chapter,
    text: chapter.text + chunk,
    open,
    groups: withBlocks(chapter.groups, finished.map((line) => line + '\n'), chapter.size),
    words: countMore(chapter.words, chunk),
  })
}

// ---- editor HTML with a continuation ----

// A continuation line as a paragraph: its block and its raw text, from a parse of that
// paragraph alone (the parser's own handling of every character it holds).
function lineParsed(line) {
  const body = parseInert(lineParagraph(line)).body
  const [block] = treeBlocks(body)
  return { block, raw: rawText(body) }
}

function htmlChapter(markup, size) {
  const doc = parseInert(markup + PROBE)
  const open = endsOpen(doc.body)
  if (open) return shownWhole({ kind: 'html', size, markup, text: '', whole: true })
  const groups = groupsOf(treeBlocks(doc.body), size)
  const plain = plainMore(NO_PLAIN, rawText(doc.body))
  const words = countMore(NO_WORDS, plain.text)
  return shownHtml({ kind: 'html', size, markup, text: '', whole: false, line: '', groups, plain, words })
}

// The open line is drawn as the paragraph the whole text makes of it now (a carriage return at
// its end included, as appendParagraphs keeps it until a line feed follows).
function shownHtml(chapter) {
  if (isBlankLine(chapter.line)) return shownFrom(chapter, null, chapter.plain, chapter.words)
  const { block, raw } = lineParsed(chapter.line)
  const plain = plainMore(chapter.plain, raw)
  return shownFrom(chapter, block, plain, countMore(chapter.words, plain.added))
}

function shownFrom(chapter, open, plain, words) {
  return { ...chapter, shown: shownGroups(chapter.groups, open), plainText: plain.text, wordCount: wordsOf(words) }
}

function addHtml(chapter, chunk) {
  const { finished, open } = finishLines(chapter.line, chunk)
  let { groups, plain, words } = chapter
  const blocks = []
  for (const raw of finished) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw
    if (isBlankLine(line)) continue
    const parsed = lineParsed(line)
    blocks.push(parsed.block)
    plain = plainMore(plain, parsed.raw)
    words = countMore(words, plain.added)
  }
  groups = withBlocks(groups, blocks, chapter.size)
  return shownHtml({ ...chapter, text: chapter.text + chunk, line: open, groups, plain, words })
}

// HTML that leaves an element open at its end is read whole every time: rare, and right.
function shownWhole(chapter) {
  const html = appendParagraphs(chapter.markup, chapter.text)
  const plainText = htmlToPlainText(html)
  const groups = groupsOf(htmlTree(html), chapter.size)
  return { ...chapter, shown: shownGroups(groups, null), plainText, wordCount: countWords(plainText) }
}

// ---- the screen's calls ----

// The chapter shown for a content: HTML by the editor's rule, anything else as text.
export function showChapter(content, size = GROUP_SIZE) {
  const value = String(content ?? '')
  return isMarkup(value) ? htmlChapter(value, size) : plainChapter(value, size)
}

export function addChunk(chapter, chunk) {
  const piece = String(chunk ?? '')
  if (piece === '') return chapter
  if (chapter.kind === 'plain') return addPlain(chapter, piece)
  if (chapter.whole) return shownWhole({ ...chapter, text: chapter.text + piece })
  return addHtml(chapter, piece)
}

// What a save stores.
export const chapterContent = (chapter) =>
  chapter.kind === 'plain' ? chapter.text : appendParagraphs(chapter.markup, chapter.text)
