import { describe, expect, it } from 'vitest'
import { addChunk, chapterContent, showChapter } from '../services/shownChapter'
import { appendParagraphs, htmlToPlainText, htmlTree, parseInert, rawText } from '../services/htmlText'
import { NO_WORDS, countMore, countWords, wordsOf } from '../utils/countWords'

// A small seeded generator: the same cases on every run, and a failing seed can be replayed.
function random(seed) {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
const pick = (rnd, list) => list[Math.floor(rnd() * list.length)]

// Pieces of text chosen for the places a chunk may end inside: tags and entities as text, a
// surrogate pair, CR LF, blanks of every kind, Han characters, Latin and digit runs.
const TEXT_PIECES = [
  '夜', '色', '渐浓', '林舟', 'ab', 'Cd9', '42', ' ', '  ', '\u3000', '\u00a0', '\t', '，', '。',
  '\n', '\n', '\n\n', '\n\n\n', '\r\n', '\r', '<p>', '<b>粗</b>', '</p>', '<', '>', '<旁白', '&amp;',
  '&lt;', '&', 'amp;', '\u{1d4b3}', '😀', '\ud83d', '\u0000', '\u2063',
]

function randomText(rnd, pieces) {
  let out = ''
  for (let i = 0; i < pieces; i += 1) out += pick(rnd, TEXT_PIECES)
  return out
}

// Editor HTML of every block and mark the screen draws, and a few endings that leave an element
// open (the screen then reads the whole each time).
const INLINE = [
  () => '船至江心', () => 'Hello 2024', () => '&amp;', () => '&lt;旁&gt;', () => '<br>', () => '😀',
  () => '<strong>粗</strong>', () => '<em>斜<br>体</em>', () => '<code>a&lt;b</code>',
  () => '<span style="color: rgb(255, 0, 0)">红</span>', () => '<a href="x">链</a>', () => ' ',
]
const inline = (rnd) => Array.from({ length: 1 + Math.floor(rnd() * 4) }, () => pick(rnd, INLINE)()).join('')
const BLOCK = [
  (rnd) => `<p>${inline(rnd)}</p>`,
  (rnd) => `<p>${inline(rnd)}</p>`,
  () => '<p></p>',
  (rnd) => `<h${1 + Math.floor(rnd() * 4)}>${inline(rnd)}</h${1 + Math.floor(rnd() * 4)}>`,
  (rnd) => `<ul><li><p>${inline(rnd)}</p></li><li>${inline(rnd)}</li></ul>`,
  (rnd) => `<ol start="3"><li><p>${inline(rnd)}</p></li></ol>`,
  (rnd) => `<blockquote><p>${inline(rnd)}</p></blockquote>`,
  () => '<pre><code>x = 1\n  y</code></pre>',
  () => '<hr>',
  (rnd) => `散${inline(rnd)}`,
  () => '\n\n',
]
const OPEN_ENDINGS = ['<ul><li>未完', '<p><strong>粗', '<!-- 注', '<table><tr><td>格', '<p', '<pre>码']

function randomHtml(rnd) {
  const n = 1 + Math.floor(rnd() * 8)
  let html = `<p>${inline(rnd)}</p>` + Array.from({ length: n }, () => pick(rnd, BLOCK)(rnd)).join('')
  if (rnd() < 0.15) html += pick(rnd, OPEN_ENDINGS)
  return html
}

// Cuts a text into chunks at any code unit: inside a tag, an entity, a surrogate pair, a CR LF.
function randomChunks(rnd, text) {
  const chunks = []
  let at = 0
  while (at < text.length) {
    const size = rnd() < 0.2 ? 1 : 1 + Math.floor(rnd() * 12)
    chunks.push(text.slice(at, at + size))
    at += size
  }
  return chunks
}

const flat = (groups) => groups.flat()

// What the screen showed before, from the whole text at once.
function wholeRead(kind, markup, text) {
  if (kind === 'plain') {
    const lines = text.split('\n')
    const last = lines.pop()
    const blocks = [...lines.map((l) => l + '\n'), ...(last === '' ? [] : [last])]
    return { blocks, plainText: text, wordCount: countWords(text), content: text }
  }
  const content = appendParagraphs(markup, text)
  const plainText = htmlToPlainText(content)
  return { blocks: htmlTree(content), plainText, wordCount: countWords(plainText), content }
}

function expectWhole(chapter, kind, markup, text, size, where) {
  const whole = wholeRead(kind, markup, text)
  expect(flat(chapter.shown), where).toEqual(whole.blocks)
  expect(chapter.plainText, where).toBe(whole.plainText)
  expect(chapter.wordCount, where).toBe(whole.wordCount)
  expect(chapterContent(chapter), where).toBe(whole.content)
  // Every group but the last is full, so the finished ones never change.
  chapter.shown.slice(0, -1).forEach((group) => expect(group.length, where).toBe(size))
}

// Seeds a randomized case runs (PENLARK_SHOWN_RUNS for more). The editor chapters' 60 take
// about 5 s on a quiet machine and four times that on a loaded one, so they have a limit of
// their own, far above both.
const RUNS = Number(process.env.PENLARK_SHOWN_RUNS ?? 60)
const RANDOM_RUNS_LIMIT = 90000

describe('a streamed continuation added chunk by chunk reads as the whole text read afresh', () => {
  it.each([
    ['an editor chapter', 'html'],
    ['a plain chapter', 'plain'],
  ])('%s, random chapters cut into random chunks', async (_, kind) => {
    for (let seed = 1; seed <= RUNS; seed += 1) {
      // The worker answers its runner between seeds: a long stretch of work without a turn
      // of the event loop lets the runner's calls time out on a loaded machine.
      if (seed % 10 === 0) await new Promise((resolve) => setTimeout(resolve, 0))
      const rnd = random(seed * (kind === 'html' ? 7919 : 104729))
      const size = 1 + Math.floor(rnd() * 4)
      const start = kind === 'html' ? randomHtml(rnd) : randomText(rnd, Math.floor(rnd() * 30)).replace(/<p/g, '<q')
      const continuation = randomText(rnd, 10 + Math.floor(rnd() * 60))
      let chapter = showChapter(start, size)
      expect(chapter.kind, `seed ${seed}`).toBe(kind)
      const markup = kind === 'html' ? start : null
      let text = kind === 'html' ? '' : start
      expectWhole(chapter, kind, markup, text, size, `seed ${seed}, opened`)
      for (const [i, chunk] of randomChunks(rnd, continuation).entries()) {
        chapter = addChunk(chapter, chunk)
        text += chunk
        expectWhole(chapter, kind, markup, text, size, `seed ${seed}, chunk ${i} ${JSON.stringify(chunk)}`)
      }
    }
  }, RANDOM_RUNS_LIMIT)

  // The places a chunk may end, each written out: the count and the text across the cut.
  it.each([
    ['a tag', '<p>甲</p><p>乙', ['丙<', 'b', '>丁\n戊']],
    ['an entity', '<p>甲</p>', ['a&am', 'p;b\n', '&l', 't;c']],
    ['a surrogate pair', '<p>甲</p>', ['\ud83d', '\ude00字\n']],
    ['a line feed after a carriage return', '<p>甲</p>', ['一\r', '\n二\r', '\r\n三']],
    ['a paragraph', '<p>甲</p>', ['夜色', '渐浓 ', 'night', 'fall\n\n', '\n\n']],
    ['blank lines only', '<p>甲</p>', ['\n', '   ', '\n\u3000\n']],
  ])('an editor chapter with a chunk ending inside %s', (_, markup, chunks) => {
    let chapter = showChapter(markup, 2)
    let text = ''
    for (const chunk of chunks) {
      chapter = addChunk(chapter, chunk)
      text += chunk
      expectWhole(chapter, 'html', markup, text, 2, JSON.stringify(text))
    }
  })

  it.each([
    ['ends in a line feed: no empty line after it', '一\n二\n', ['一\n', '二\n']],
    ['ends in two: one empty line', '一\n\n', ['一\n', '\n']],
    ['has no line feed', '一', ['一']],
    ['is empty', '', []],
    ['is a line feed', '\n', ['\n']],
  ])('a plain chapter that %s', (_, text, blocks) => {
    expect(flat(showChapter(text, 3).shown)).toEqual(blocks)
  })

  it('a chunk of nothing changes nothing', () => {
    const chapter = showChapter('<p>甲</p>')
    expect(addChunk(chapter, '')).toBe(chapter)
  })

  it('keeps the finished groups as they were, so the page redraws the last one only', () => {
    let chapter = showChapter('一\n二\n三\n', 2)
    const first = chapter.shown[0]
    chapter = addChunk(chapter, '四\n五')
    expect(chapter.shown[0]).toBe(first)
    expect(chapter.shown.map((g) => g.length)).toEqual([2, 2, 1])
  })
})

// The text of a parse with its breaks replaced by line feeds and a line feed put after each
// block, by changing the document: what the one-walk reading must equal.
function rawByChanging(html) {
  const doc = parseInert(html)
  for (const br of [...doc.body.querySelectorAll('br')]) br.replaceWith(doc.createTextNode('\n'))
  for (const b of [...doc.body.querySelectorAll('p, div, h1, h2, h3, h4, h5, h6, li')]) b.after(doc.createTextNode('\n'))
  return doc.body.textContent
}

describe('the raw text of chapter HTML read in one walk', () => {
  it.each([
    ['nested blocks and breaks', '<ul><li><p>一<br>二</p></li><li>三</li></ul><div><p>四</p></div>'],
    ['comments, a template, a script, a style', '<p>甲<!-- 注 --></p><template><p>模</p></template><script>x</script><style>p{}</style>乙'],
    ['foreign content', '<svg><text>图</text><![CDATA[c]]></svg><math><mi>x</mi></math><p>丙</p>'],
    ['a table and unclosed marks', '<table><tr><td>格</td></tr></table><p><b>粗<p>续'],
    ['headings of every level', '<h1>1</h1><h2>2</h2><h3>3</h3><h4>4</h4><h5>5</h5><h6>6</h6>'],
  ])('reads %s as the changed document does', (_, html) => {
    expect(rawText(parseInert(html).body)).toBe(rawByChanging(html))
  })

  it('reads random chapters as the changed document does', () => {
    for (let seed = 1; seed <= RUNS; seed += 1) {
      const html = randomHtml(random(seed * 31))
      expect(rawText(parseInert(html).body), html).toBe(rawByChanging(html))
    }
  })
})

describe('the word count kept piece by piece', () => {
  // Cut points through a tag, a "<" that never closes, and runs of letters.
  it.each([
    ['ab<x', ['ab<', 'x']],
    ['ab<x>cd', ['ab<', 'x>', 'cd']],
    ['a<b<c>d', ['a<b', '<c', '>d']],
    ['甲<乙 丙', ['甲<乙', ' 丙']],
    ['甲<乙 丙>丁', ['甲<乙', ' 丙', '>丁']],
    ['Hello wor', ['Hel', 'lo wor']],
    ['x1<', ['x1<']],
    ['<p>第一章</p>\nHello world 2024', ['<p>第一', '章</', 'p>\nHello wo', 'rld 20', '24']],
  ])('%j in pieces counts as the whole', (whole, pieces) => {
    const state = pieces.reduce(countMore, NO_WORDS)
    expect(wordsOf(state)).toBe(countWords(whole))
  })
})
