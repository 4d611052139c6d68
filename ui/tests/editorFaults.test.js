// Faults a writer met in long chapters, each as the steps that showed it: the chapter editor
// must give what the plain editor gives after every step, and the chapter as the writer meant it.
import { describe, expect, it } from 'vitest'
import { LOAD_SIZES, chapterHTML } from '../components/editor/chapterModel'
import {
  clickTool,
  drop,
  expectSameAfter,
  openOurs,
  openPlain,
  pasteText,
  posAt,
  press,
  selectBetween,
  textPos,
  type,
  useEditors,
} from './writerSteps'

useEditors()

const paragraphs = (n) => Array.from({ length: n }, (_, i) => `<p>第${i}段文字</p>`).join('')
const lines = Array.from({ length: 200 }, (_, i) => `第${i}行`)
// The caret `col` characters into the text of paragraph `i` (counting text blocks).
const inParagraph = (i, col) => (ed) => selectBetween(ed, posAt(ed, i, col))
const undo = ['undo', (ed) => press(ed, 'Mod-z')]
const redo = ['redo', (ed) => press(ed, 'Mod-y')]

// Name, chapter, steps, and the chapter the plain editor gives at the end (null: only the
// comparison with it after every step).
const FAULTS = [
  [
    'undo after a heading next to the typed text gives back the paragraph',
    paragraphs(300),
    [
      ['click', inParagraph(140, 2)],
      ['type', (ed) => type(ed, '丙')],
      ['click', inParagraph(141, 1)],
      ['heading', (ed) => press(ed, 'Mod-Alt-2')],
      undo,
      undo,
    ],
    paragraphs(300),
  ],
  [
    'undo after a list next to the typed text, from the toolbar',
    paragraphs(2000),
    [
      ['click', inParagraph(1500, 2)],
      ['type', (ed) => type(ed, '丙')],
      ['click', inParagraph(1501, 1)],
      ['list', (ed) => clickTool(ed, '无序列表')],
      ['undo', (ed) => clickTool(ed, '撤销 (Ctrl+Z)')],
      ['undo', (ed) => clickTool(ed, '撤销 (Ctrl+Z)')],
    ],
    paragraphs(2000),
  ],
  [
    'undo of a deletion across paragraphs after typing elsewhere keeps the paragraphs apart',
    paragraphs(400),
    [
      ['select', (ed) => selectBetween(ed, posAt(ed, 100, 1e9), posAt(ed, 105, 0))],
      ['backspace', (ed) => press(ed, 'Backspace')],
      ['click', inParagraph(10, 1)],
      ['type', (ed) => type(ed, '字')],
      undo,
      undo,
    ],
    paragraphs(400),
  ],
  [
    'a hundred paragraphs deleted, a heading elsewhere, both undone',
    paragraphs(400),
    [
      ['select', (ed) => selectBetween(ed, posAt(ed, 200, 0), posAt(ed, 300, 0))],
      ['delete', (ed) => press(ed, 'Delete')],
      ['click', inParagraph(20, 1)],
      ['heading', (ed) => press(ed, 'Mod-Alt-1')],
      undo,
      undo,
    ],
    paragraphs(400),
  ],
  [
    'four edits undone four times give the chapter back, and redo the first edit again',
    paragraphs(400),
    [
      ['click', inParagraph(50, 1)],
      ['type', (ed) => type(ed, '甲')],
      ['click', inParagraph(120, 1)],
      ['enter', (ed) => press(ed, 'Enter')],
      ['click', inParagraph(300, 1)],
      ['quote', (ed) => press(ed, 'Mod-Shift-b')],
      ['select', (ed) => selectBetween(ed, posAt(ed, 200, 2), posAt(ed, 230, 1))],
      ['backspace', (ed) => press(ed, 'Backspace')],
      undo,
      undo,
      undo,
      undo,
      redo,
    ],
    paragraphs(400).replace('<p>第50段文字</p>', '<p>第甲50段文字</p>'),
  ],
  [
    'lines deleted from the start of a long paragraph after a heading leave the rest a paragraph',
    `<h2>题</h2><p>${lines.join('<br>')}</p>`,
    [
      ['select', (ed) => selectBetween(ed, posAt(ed, 1, 0), posAt(ed, 100, 1e9))],
      ['backspace', (ed) => press(ed, 'Backspace')],
    ],
    `<h2>题</h2><p><br>${lines.slice(100).join('<br>')}</p>`,
  ],
  [
    'the same with a short paragraph between',
    `<h2>题</h2><p>短</p><p>${lines.join('<br>')}</p>`,
    [
      ['select', (ed) => selectBetween(ed, posAt(ed, 1, 0), posAt(ed, 101, 1e9))],
      ['backspace', (ed) => press(ed, 'Backspace')],
    ],
    `<h2>题</h2><p><br>${lines.slice(100).join('<br>')}</p>`,
  ],
  [
    'a drop puts the text where it was dropped',
    paragraphs(300),
    [
      ['select', (ed) => selectBetween(ed, textPos(ed, '第5段'), textPos(ed, '第5段') + 3)],
      ['drop', (ed) => drop(ed, posAt(ed, 200, 2))],
    ],
    paragraphs(300).replace('<p>第5段文字</p>', '<p>文字</p>').replace('<p>第200段文字</p>', '<p>第2第5段00段文字</p>'),
  ],
  [
    'a paste leaves the writer’s own text elsewhere as it is',
    paragraphs(300).replace('<p>第10段文字</p>', '<p>**星**很亮</p>').replace('<p>第11段文字</p>', '<p>见 www.example.com 页</p>'),
    [
      ['click', inParagraph(250, 1)],
      ['paste', (ed) => pasteText(ed, '粘贴')],
    ],
    paragraphs(300)
      .replace('<p>第10段文字</p>', '<p>**星**很亮</p>')
      .replace('<p>第11段文字</p>', '<p>见 www.example.com 页</p>')
      .replace('<p>第250段文字</p>', '<p>第粘贴250段文字</p>'),
  ],
  [
    'undo of a quote after typing further down',
    paragraphs(300),
    [
      ['click', inParagraph(64, 1)],
      ['quote', (ed) => clickTool(ed, '引用')],
      ['click', inParagraph(200, 1)],
      ['type', (ed) => type(ed, '字')],
      undo,
      undo,
    ],
    paragraphs(300),
  ],
  [
    'bold chosen for the next character stays chosen',
    paragraphs(300),
    [
      ['click', inParagraph(64, 0)],
      ['bold', (ed) => press(ed, 'Mod-b')],
      ['type', (ed) => type(ed, '粗')],
    ],
    paragraphs(300).replace('<p>第64段文字</p>', '<p><strong>粗</strong>第64段文字</p>'),
  ],
  [
    'an input rule completed by the first key typed into a block',
    paragraphs(300).replace('<p>第64段文字</p>', '<p>--</p>'),
    [
      ['click', inParagraph(64, 2)],
      ['type', (ed) => type(ed, '-')],
    ],
    null,
  ],
  [
    'Ctrl+Shift+B as a browser sends it makes a quote',
    '<p>一</p><p>二</p>',
    [
      ['click', inParagraph(1, 1)],
      ['quote', (ed) => press(ed, 'Mod-Shift-b', 'B')],
    ],
    '<p>一</p><blockquote><p>二</p></blockquote><p></p>',
  ],
]

describe('faults met in long chapters', () => {
  it.each(FAULTS)('%s', async (_name, chapter, steps, expected) => {
    const ours = openOurs(chapter, LOAD_SIZES)
    const plain = openPlain(chapter)
    await expectSameAfter(ours, plain, steps)
    if (expected !== null) expect(chapterHTML(ours)).toBe(expected)
  })
})
