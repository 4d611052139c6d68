// Keys whose outcome a writer can see in the saved chapter, each as the chapter, the keys and
// the chapter they give: Ctrl+Home and Ctrl+End and Shift with them, from a caret, a selection,
// a clicked rule or the whole chapter selected (the editor moves the caret itself), and
// Backspace and Delete next to a quote or a rule (the schema's order of blocks decides which
// block takes the other in).
import { describe, expect, it } from 'vitest'
import { NodeSelection } from '@tiptap/pm/state'
import { chapterHTML, documentIsEmpty } from '../components/editor/chapterModel'
import { openOurs, openPlain, posAt, press, selectBetween, textPos, type, useEditors } from './writerSteps'

useEditors()

const caret = (at) => (ed) => selectBetween(ed, at(ed))
const select = (anchor, head) => (ed) => selectBetween(ed, anchor(ed), head(ed))
// A click on a rule selects it, as the view does.
const clickRule = (at) => (ed) => ed.view.dispatch(ed.state.tr.setSelection(NodeSelection.create(ed.state.doc, typeof at === 'number' ? at : at(ed))))
const key = (name, k) => (ed) => press(ed, name, k)
const typed = (text) => (ed) => type(ed, text)

// Name, chapter, steps, the chapter saved after them.
const KEYS = [
  ['Ctrl+Home then a character: it goes before the first word', '<p>正文一</p><p>正文二</p>',
    [caret((ed) => textPos(ed, '二')), key('Mod-Home'), typed('甲')], '<p>甲正文一</p><p>正文二</p>'],
  ['Ctrl+Home before a rule keeps the rule', '<hr><p>正文一</p>',
    [caret((ed) => textPos(ed, '一')), key('Mod-Home'), typed('甲')], '<p>甲</p><hr><p>正文一</p>'],
  ['Ctrl+Home before a quote goes into it', '<blockquote><p>引文</p></blockquote><p>正文</p>',
    [caret((ed) => textPos(ed, '文', 1)), key('Mod-Home'), typed('甲')], '<blockquote><p>甲引文</p></blockquote><p>正文</p>'],
  ['Ctrl+Home before a list goes into its first item', '<ul><li><p>项一</p></li></ul><p>正文</p>',
    [caret((ed) => textPos(ed, '正')), key('Mod-Home'), typed('甲')], '<ul><li><p>甲项一</p></li></ul><p>正文</p>'],
  ['Ctrl+Home in a long paragraph of lines goes to its first line', `<p>${['行一', '行二', '行三'].join('<br>')}</p>`,
    [caret((ed) => posAt(ed, 2, 1)), key('Mod-Home'), typed('甲')], '<p>甲行一<br>行二<br>行三</p>'],
  ['Ctrl+End then a character: it goes after the last word', '<p>正文一</p><p>正文二</p>',
    [caret((ed) => textPos(ed, '一')), key('Mod-End'), typed('乙')], '<p>正文一</p><p>正文二乙</p>'],
  ['Ctrl+End after a last line with a surrogate pair goes past the whole of it', '<p>正文</p><p>尾🙂</p>',
    [caret((ed) => textPos(ed, '正')), key('Mod-End'), typed('乙')], '<p>正文</p><p>尾🙂乙</p>'],
  ['Ctrl+End in a long paragraph of lines goes past its last line', `<p>${['行一', '行二', '行三'].join('<br>')}</p>`,
    [caret((ed) => posAt(ed, 0, 1)), key('Mod-End'), typed('乙')], '<p>行一<br>行二<br>行三乙</p>'],
  ['Ctrl+End after a rule goes into the paragraph after it', '<p>正文</p><hr>',
    [caret((ed) => textPos(ed, '正')), key('Mod-End'), typed('乙')], '<p>正文</p><hr><p>乙</p>'],
  ['Ctrl+End then Ctrl+Home then a character', '<p>一</p><p>二</p><p>三</p>',
    [key('Mod-End'), key('Mod-Home'), typed('甲')], '<p>甲一</p><p>二</p><p>三</p>'],
  ['Backspace in an empty paragraph after a quote deletes the paragraph', '<blockquote><p>甲</p></blockquote><p></p><p>乙</p>',
    [caret((ed) => textPos(ed, '乙') - 2), key('Backspace')], '<blockquote><p>甲</p></blockquote><p>乙</p>'],
  ['Backspace in an empty heading after a quote deletes the heading', '<blockquote><p>甲</p></blockquote><h2></h2><p>乙</p>',
    [caret((ed) => textPos(ed, '乙') - 2), key('Backspace')], '<blockquote><p>甲</p></blockquote><p>乙</p>'],
  ['Backspace at the start of a paragraph with text after a quote joins it to the quote', '<blockquote><p>甲</p></blockquote><p>丙</p><p>乙</p>',
    [caret((ed) => textPos(ed, '丙')), key('Backspace')], '<blockquote><p>甲丙</p></blockquote><p>乙</p>'],
  ['Backspace in an empty paragraph after a paragraph deletes it', '<p>甲</p><p></p><p>乙</p>',
    [caret((ed) => textPos(ed, '乙') - 2), key('Backspace')], '<p>甲</p><p>乙</p>'],
  ['Shift+Ctrl+Home from the end before a rule, Backspace, a character: the rule stays', '<hr><p>夜色</p><p>渐浓</p>',
    [key('Mod-End'), key('Shift-Mod-Home'), key('Backspace'), typed('字')], '<hr><p>字</p>'],
  ['Shift+Ctrl+End from a clicked rule, a character: the rule stays', '<hr><p>着结为昆日</p>',
    [clickRule(0), key('Shift-Mod-End'), typed('字')], '<hr><p>字</p>'],
  ['Shift+Ctrl+Home from a clicked rule after text', '<p>正文</p><hr><p>后文</p>',
    [clickRule((ed) => textPos(ed, '后') - 2), key('Shift-Mod-Home'), typed('字')], '<p>字</p><hr><p>后文</p>'],
  ['Ctrl+A, Shift+Ctrl+End, a character: the rule stays', '<hr><p>夜色</p>',
    [key('Mod-a'), key('Shift-Mod-End'), typed('字')], '<hr><p>字</p>'],
  ['Ctrl+A, Shift+Ctrl+Home, a character: the gap caret before the rule', '<hr><p>夜色</p>',
    [key('Mod-a'), key('Shift-Mod-Home'), typed('字')], '<p>字</p><hr><p>夜色</p>'],
  ['Shift+Ctrl+Home from a selection made first keeps its anchor', '<p>一二三</p><p>四五六</p>',
    [select((ed) => textPos(ed, '五'), (ed) => textPos(ed, '六')), key('Shift-Mod-Home'), typed('字')], '<p>字五六</p>'],
  ['the same from a selection made backwards', '<p>一二三</p><p>四五六</p>',
    [select((ed) => textPos(ed, '六') + 1, (ed) => textPos(ed, '五')), key('Shift-Mod-Home'), typed('字')], '<p>字</p>'],
  ['Shift+Ctrl+End from a selection made first keeps its anchor', '<p>一二三</p><p>四五六</p>',
    [select((ed) => textPos(ed, '二'), (ed) => textPos(ed, '三')), key('Shift-Mod-End'), typed('字')], '<p>一字</p>'],
  ['the same from a selection made backwards', '<p>一二三</p><p>四五六</p>',
    [select((ed) => textPos(ed, '三'), (ed) => textPos(ed, '二')), key('Shift-Mod-End'), typed('字')], '<p>一二字</p>'],
  ['Ctrl+Shift+B as a browser sends it makes a quote', '<p>一</p><p>二</p>',
    [caret((ed) => textPos(ed, '二')), key('Mod-Shift-b', 'B')], '<p>一</p><blockquote><p>二</p></blockquote><p></p>'],
  ['Ctrl+B stays bold', '<p>一</p><p>二</p>',
    [caret((ed) => textPos(ed, '二')), key('Mod-b'), typed('粗')], '<p>一</p><p><strong>粗</strong>二</p>'],
]

describe('keys next to the chapter’s ends and its quotes', () => {
  it.each(KEYS)('%s', (_name, chapter, steps, expected) => {
    const ours = openOurs(chapter)
    const plain = openPlain(chapter)
    for (const ed of [ours, plain]) steps.forEach((step) => step(ed))
    expect(chapterHTML(ours)).toBe(expected)
    expect(plain.getHTML()).toBe(expected)
  })
})

describe('an empty chapter, as the placeholder asks', () => {
  // Chapter, empty or not.
  const CHAPTERS = [
    ['', true],
    ['<p></p>', true],
    ['<p></p><p></p>', true],
    ['<ul><li><p></p></li></ul>', true],
    ['<blockquote><p></p></blockquote>', true],
    ['<p><br></p>', false],
    ['<hr>', false],
    ['<p></p><p>字</p>', false],
    ['<p></p><ul><li><p></p></li><li><p>项</p></li></ul>', false],
    ['<p>a</p>', false],
  ]
  it.each(CHAPTERS)('%j: %s, as the library says', (chapter, expected) => {
    const ed = openOurs(chapter)
    expect(documentIsEmpty(ed)).toBe(expected)
    expect(ed.isEmpty).toBe(expected)
  })
})
