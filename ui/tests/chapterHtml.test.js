// The chapter's HTML and word count made only for what changed: after every step of a writer's
// the text and the count are the library's own HTML of the whole document and its count, in
// long paragraphs of lines kept in runs (small runs here), with marks over the places a run may
// end; and a key costs one run, not the chapter.
import { describe, expect, it } from 'vitest'
import { getHTMLFromFragment } from '@tiptap/core'
import { chapterBlocks, chapterHTML, chapterHTMLInSlices, chapterWords, meetWholeChapter } from '../components/editor/chapterModel'
import { countWords } from '../utils/countWords'
import { openOurs, pasteHTML, posAt, press, selectBetween, settle, textPos, type, useEditors } from './writerSteps'

useEditors()

const SMALL = Object.freeze({ blocks: 2, children: 4, run: 3 })
const lines = (n, word = '行') => Array.from({ length: n }, (_, i) => `第${i}${word}`)
const at = (line, col) => (ed) => selectBetween(ed, posAt(ed, line, col))
const between = (a, b) => (ed) => selectBetween(ed, posAt(ed, ...a), posAt(ed, ...b))
const key = (name) => (ed) => press(ed, name)
const typed = (text) => (ed) => type(ed, text)

const marked = lines(40)
  .map((l, i) => (i % 5 === 0 ? `<strong>${l}<br><em>${l}</em></strong>` : i % 7 === 0 ? `<a href="https://example.cn/">${l}</a>` : l))
  .join('<br>')
// Name, chapter, steps.
const CASES = [
  ['typing in the middle of one paragraph of lines', lines(60).join('\n'), [at(30, 1), typed('甲'), typed('乙'), at(2, 0), typed('丙')]],
  ['a line break typed and deleted', lines(60).join('\n'), [at(20, 2), key('Enter'), key('Enter'), key('Backspace'), at(59, 3), key('Enter')]],
  ['letters typed next to letters across a line break', `<p>${['ab', 'cd', '12', '中'].join('<br>')}</p><p>ef</p>`,
    [at(0, 2), typed('x'), at(1, 0), key('Backspace'), at(3, 1), typed('z')]],
  ['marks over the places a run may end', `<p>${marked}</p><p>尾</p>`,
    [at(10, 1), typed('甲'), between([4, 1], [6, 2]), key('Mod-b'), at(15, 0), key('Enter'), between([0, 0], [3, 0]), key('Mod-i'), key('Mod-z')]],
  ['bold typed before a bold line break that starts the paragraph', `<p><strong><br>甲</strong><br>${lines(20).join('<br>')}</p>`,
    [(ed) => selectBetween(ed, 1), key('Mod-b'), typed('乙')]],
  ['bold typed after a bold line break that ends the paragraph', `<p>${lines(20).join('<br>')}<br><strong>甲<br></strong></p>`,
    [(ed) => selectBetween(ed, ed.state.doc.firstChild.nodeSize - 1), typed('乙')]],
  ['a whole paragraph in bold, then typing in it', `<p><strong>${lines(30).join('<br>')}</strong></p>`,
    [at(12, 2), typed('粗'), between([3, 0], [20, 1]), key('Mod-b'), at(25, 1), typed('细')]],
  ['lines deleted across runs and undone', lines(60).join('\n'), [between([5, 1], [40, 2]), key('Backspace'), key('Mod-z'), key('Mod-y')]],
  ['paragraphs: one changed, one pasted, one deleted', lines(40, '段').map((p) => `<p>${p}</p>`).join(''),
    [at(10, 1), typed('甲'), at(30, 0), (ed) => pasteHTML(ed, '<p>一</p><h2>二</h2>'), between([3, 0], [5, 1]), key('Delete')]],
  ['a chapter emptied and written again', lines(12).join('\n'), [key('Mod-a'), key('Backspace'), typed('Hello'), key('Enter'), typed('world 2024')]],
]

const libraryHTML = (ed) => getHTMLFromFragment(chapterBlocks(ed), ed.schema)
function drain(steps) {
  let slices = 1
  for (let next = steps.next(); !next.done; next = steps.next()) slices += 1
  return slices
}

describe('the chapter HTML made from what changed', () => {
  it.each(CASES)('%s: the library’s HTML and count after every step', (_name, chapter, steps) => {
    const ed = openOurs(chapter)
    meetWholeChapter(ed)
    expect(chapterHTML(ed, SMALL)).toBe(libraryHTML(ed))
    steps.forEach((step, i) => {
      step(ed)
      settle()
      const html = libraryHTML(ed)
      expect(chapterHTML(ed, SMALL), `HTML after step ${i}`).toBe(html)
      expect(chapterWords(ed, SMALL), `count after step ${i}`).toBe(countWords(html))
      expect(chapterHTML(ed), `HTML at the real sizes after step ${i}`).toBe(html)
    })
  })

  it('makes one run again after a key in a long paragraph, and every run of a chapter not made before', () => {
    const ed = openOurs(lines(200).join('\n'))
    meetWholeChapter(ed)
    expect(drain(chapterHTMLInSlices(ed, SMALL))).toBeGreaterThan(50)
    expect(drain(chapterHTMLInSlices(ed, SMALL))).toBe(1)
    selectBetween(ed, textPos(ed, '第100行'))
    type(ed, '甲')
    expect(drain(chapterHTMLInSlices(ed, SMALL))).toBeLessThanOrEqual(3)
    press(ed, 'Enter')
    expect(drain(chapterHTMLInSlices(ed, SMALL))).toBeLessThanOrEqual(3)
    expect(chapterHTML(ed, SMALL)).toBe(libraryHTML(ed))
  })

  it('counts the words of pieces joined as the whole counts them', () => {
    // Pieces of one text, cut at tags, each counted and joined.
    const TEXTS = [
      ['<p>ab</p><p>cd</p>', 1],
      ['<p>ab</p><p></p><p>cd</p>', 1],
      ['<p>ab</p><p>中</p><p>cd</p>', 3],
      ['<p>a&amp;b</p>', 3],
      ['<p>第一章</p><p>Hello world 2024</p>', 6],
      ['<p></p>', 0],
      ['', 0],
    ]
    for (const [html, count] of TEXTS) {
      expect(countWords(html)).toBe(count)
      const ed = openOurs(html)
      expect(chapterWords(ed, SMALL)).toBe(count)
    }
  })
})
