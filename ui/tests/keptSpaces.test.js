// A chapter's every character through the chapter editor: plain text is read as text, and the
// HTML it is saved as gives the same characters when opened again, in the editor, on the
// writing screen and as the plain text the AI edit screen hands back.
import { describe, expect, it } from 'vitest'
import { Editor as Core } from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import { chapterHTML, meetWholeChapter } from '../components/editor/chapterModel'
import { editorExtensions } from '../components/editor/extensions'
import { editorContent } from '../components/editor/normalize'
import { editorText } from '../services/htmlText'
import { showChapter } from '../services/shownChapter'
import { openOurs, selectBetween, textPos, type, useEditors } from './writerSteps'

useEditors()

// The editor's text: its lines by their breaks, its blocks a line each.
const textOf = (ed) => ed.state.doc.textBetween(0, ed.state.doc.content.size, '\n', '\n')
const opened = (value) => {
  const ed = openOurs(value)
  meetWholeChapter(ed)
  return ed
}
function typedAtEnd(value, typed) {
  const ed = opened(value)
  selectBetween(ed, ed.state.doc.content.size)
  type(ed, typed)
  return chapterHTML(ed)
}
// What the writing screen draws of a chapter: the text of each block, a line each.
const inline = (nodes) => nodes.map((n) => (typeof n === 'string' ? n : n.tag === 'br' ? '\n' : inline(n.children ?? []))).join('')
const drawn = (content) => showChapter(content).shown.flat().map((block) => (typeof block === 'string' ? block.replace(/\n$/, '') : inline(block.children ?? []))).join('\n')

const P = '<p style="white-space: pre-wrap;">'
describe('a plain chapter keeps every character through a save', () => {
  it.each([
    ['full-width indentation', '　　全角缩进的第一段，江风猎猎。', '<p>　　全角缩进的第一段，江风猎猎。完</p>'],
    ['half-width indentation', '    四个半角空格缩进的第二段。', `${P}    四个半角空格缩进的第二段。完</p>`],
    ['a line indented after another', '第一行\n  第二行', `${P}第一行<br>  第二行完</p>`],
    ['tabs', '题目\t\t制表符之后', `${P}题目\t\t制表符之后完</p>`],
    ['a run of spaces', '两个  空格之间', `${P}两个  空格之间完</p>`],
    ['a line of only spaces', '上一行\n   \n下一行', `${P}上一行<br>   <br>下一行完</p>`],
    ['an empty line', '上一行\n\n下一行', '<p>上一行<br><br>下一行</p>'.replace('</p>', '完</p>')],
    ['empty lines at both ends', '\n中间\n', '<p><br>中间<br>完</p>'],
    ['& and <', 'a & b < c', '<p>a &amp; b &lt; c完</p>'],
    ['&lt; and <b> typed as text', '&lt; 与 <b>粗</b>', '<p>&amp;lt; 与 &lt;b&gt;粗&lt;/b&gt;完</p>'],
    ['characters beyond U+FFFF', '𠀀𪚥🙂👍🏽', '<p>𠀀𪚥🙂👍🏽完</p>'],
    ['a space before a line break (kept by the reader: no mark)', '行末 \n下一行', '<p>行末 <br>下一行完</p>'],
    ['one space between words (no mark)', 'Hello world 2024', '<p>Hello world 2024完</p>'],
    ['a no-break space (no mark)', '不断行\u00a0空格', '<p>不断行&nbsp;空格完</p>'],
    ['the issue\'s chapter', '　　全角缩进的第一段，江风猎猎。\n    四个半角空格缩进的第二段。\n题目\t\t制表符之后\n两个  空格之间\n末行',
      `${P}　　全角缩进的第一段，江风猎猎。<br>    四个半角空格缩进的第二段。<br>题目\t\t制表符之后<br>两个  空格之间<br>末行完</p>`],
  ])('%s: read as text, saved, and read back alike everywhere', (_what, stored, saved) => {
    expect(textOf(opened(stored))).toBe(stored)
    const html = typedAtEnd(stored, '完')
    expect(html).toBe(saved)
    const again = opened(html)
    expect(textOf(again)).toBe(`${stored}完`)
    expect(chapterHTML(again)).toBe(html)
    // The same made a line at a time, as a long paragraph's HTML is kept.
    const inRuns = new Core({ extensions: editorExtensions(), content: editorContent(html) })
    expect(chapterHTML(inRuns, { run: 1 })).toBe(html)
    inRuns.destroy()
    expect(editorText(html)).toBe(`${stored}完`)
    expect(drawn(html)).toBe(`${stored}完`)
    expect(drawn(stored)).toBe(stored.replace(/\n$/, ''))
  })

  it('keeps spaces at a block\'s end and a block of only spaces, saved with nothing typed', () => {
    const ed = opened('<p>甲</p><h2>乙</h2><p>丙</p>')
    ed.commands.insertContentAt(textPos(ed, '丙'), '   ')
    ed.commands.deleteRange({ from: textPos(ed, '丙'), to: textPos(ed, '丙') + 1 })
    ed.commands.insertContentAt(textPos(ed, '乙') + 1, ' ')
    ed.commands.insertContentAt(textPos(ed, '甲') + 1, '  ')
    const html = chapterHTML(ed)
    expect(html).toBe(`${P}甲  </p><h2 style="white-space: pre-wrap;">乙 </h2>${P}   </p>`)
    const again = opened(html)
    expect(again.state.doc.toJSON()).toEqual(ed.state.doc.toJSON())
    expect(chapterHTML(again)).toBe(html)
  })

  it('reads HTML chapters as before: whitespace in unmarked HTML folds as the library folds it', () => {
    const library = (html) => new Core({ extensions: [StarterKit], content: html })
    for (const html of ['<p>  两个  空格  </p>', '<p>甲</p>\n  <p>乙\t丙</p>', '<ul><li><p> 项 </p></li></ul>']) {
      const plain = library(html)
      expect(textOf(opened(html)), html).toBe(textOf(plain))
      plain.destroy()
    }
  })
})
