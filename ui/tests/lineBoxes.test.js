// The drawing of line breaks after each kind of change: a break that ends a line with text is
// drawn as a line box's end (SPAN), one that ends an empty line as the browser's <br> (BR).
// A break left drawn as a line box's end on a line that became empty loses that line from the
// page; each row is the steps and the drawing of every break after them, in document order.
import { describe, expect, it } from 'vitest'
import { chapterHTML } from '../components/editor/chapterModel'
import { openOurs, pasteHTML, pasteText, press, selectBetween, settle, textPos, type, useEditors } from './writerSteps'

useEditors()

const drawn = (ed) => {
  const forms = []
  ed.state.doc.descendants((node, pos) => {
    if (node.type.name === 'hardBreak') forms.push(ed.view.nodeDOM(pos).nodeName)
  })
  return forms.join(' ')
}
const at = (text, skip = 0, past = 0) => (ed) => selectBetween(ed, textPos(ed, text, skip) + past)

// Name, chapter, steps, the drawing after them, the chapter's HTML after them.
const ROWS = [
  ['as opened: lines with text, an empty line, a break first, a trailing break', '<p><br>甲<br><br>乙<br></p>', [], 'BR SPAN BR SPAN', '<p><br>甲<br><br>乙<br></p>'],
  ['text typed into an empty line', '<p>甲<br><br>乙</p>', [at('乙'), (ed) => press(ed, 'ArrowLeft'), (ed) => selectBetween(ed, textPos(ed, '乙') - 1), (ed) => type(ed, '丙')], 'SPAN SPAN', '<p>甲<br>丙<br>乙</p>'],
  ['the only character of a line deleted', '<p>甲<br>乙<br>丙</p>', [at('乙', 0, 1), (ed) => press(ed, 'Backspace')], 'SPAN BR', '<p>甲<br><br>丙</p>'],
  ['and the deletion undone', '<p>甲<br>乙<br>丙</p>', [at('乙', 0, 1), (ed) => press(ed, 'Backspace'), settle, (ed) => press(ed, 'Mod-z')], 'SPAN SPAN', '<p>甲<br>乙<br>丙</p>'],
  ['the text before a first break typed', '<p><br>甲</p>', [(ed) => selectBetween(ed, 1), (ed) => type(ed, '乙')], 'SPAN', '<p>乙<br>甲</p>'],
  ['a break deleted, two lines joined over an empty one', '<p>甲<br><br>乙</p>', [at('乙'), (ed) => press(ed, 'Backspace')], 'SPAN', '<p>甲<br>乙</p>'],
  ['a line break typed at a line\'s end and at its start', '<p>甲乙</p>', [at('乙'), (ed) => press(ed, 'Enter'), (ed) => press(ed, 'Enter')], 'SPAN BR', '<p>甲<br><br>乙</p>'],
  ['lines of plain text pasted into a line (each a paragraph)', '<p>甲<br>乙</p>', [at('乙', 0, 1), (ed) => pasteText(ed, '一\n\n二')], 'SPAN', '<p>甲<br>乙一</p><p>二</p>'],
  ['lines of HTML pasted into a line', '<p>甲<br>乙</p>', [at('乙', 0, 1), (ed) => pasteHTML(ed, '<p>一<br><br>二</p>')], 'SPAN SPAN BR', '<p>甲<br>乙一<br><br>二</p>'],
  ['a selection over lines deleted', '<p>甲<br>乙<br><br>丙<br>丁</p>', [(ed) => selectBetween(ed, textPos(ed, '乙'), textPos(ed, '丙') + 1), (ed) => press(ed, 'Backspace')], 'SPAN BR', '<p>甲<br><br>丁</p>'],
  ['a break inside a mark and a link', '<p><strong>甲<br>乙</strong><a href="https://a.example/">丙<br>丁</a></p>', [], 'SPAN SPAN', null],
]

describe('line breaks drawn after each change', () => {
  for (const [name, chapter, steps, expected, html] of ROWS)
    it(name, () => {
      const ed = openOurs(chapter)
      for (const step of steps) step(ed)
      expect(drawn(ed)).toBe(expected)
      if (html) expect(chapterHTML(ed)).toBe(html)
    })
})

// While a composition is under way a break keeps its drawing (WebKit, the window's engine,
// committed a line break of its own beside a `<br>` drawn again as a box); once it has ended,
// the break is drawn as its line now asks.
describe('a line break during a composition', () => {
  it('keeps its drawing until the composition ends, then is drawn as its line asks', async () => {
    const ed = openOurs('<p>甲<br><br>乙</p>')
    selectBetween(ed, textPos(ed, '乙') - 1)
    ed.view.input.composing = true
    try {
      type(ed, '丙')
      expect(drawn(ed)).toBe('SPAN BR')
    } finally {
      ed.view.input.composing = false
    }
    ed.view.dom.dispatchEvent(new Event('compositionend'))
    await expect.poll(() => drawn(ed), { timeout: 2000, interval: 20 }).toBe('SPAN SPAN')
    expect(chapterHTML(ed)).toBe('<p>甲<br>丙<br>乙</p>')
  })
})
