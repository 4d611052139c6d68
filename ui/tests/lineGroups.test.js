import { afterEach, describe, expect, it } from 'vitest'
import { Editor as Core } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../components/editor/extensions'
import { editorContent, normalizeContent } from '../components/editor/normalize'
import { documentHTML, GROUP_LIMIT, GROUP_LINES } from '../components/editor/lineGroups'

let editors = []
const make = (content, extensions = editorExtensions()) => {
  const ed = new Core({ extensions, content })
  editors.push(ed)
  return ed
}
// The editor as it was before long paragraphs were grouped: the chapter's HTML must not differ.
const ungrouped = (content) => make(content, editorExtensions().filter((e) => e.name !== 'lineGroups'))
afterEach(() => {
  editors.forEach((ed) => ed.destroy())
  editors = []
})

// 300 lines, blank ones among them, one of them at a group's edge.
const lines = Array.from({ length: 300 }, (_, i) => (i % 7 === 3 || i === GROUP_LINES ? '' : `第${i}行文字`))
const text = lines.join('\n')
const paragraphs = (ed) => ed.state.doc.childCount
// Position of the start of top-level child `index`'s text.
const startOf = (ed, index) => {
  let pos = 0
  for (let i = 0; i < index; i += 1) pos += ed.state.doc.child(i).nodeSize
  return pos + 1
}
// HTML handed in is grouped once the editor has been created, a moment after its constructor.
const created = () => new Promise((done) => setTimeout(done, 0))
const put = (ed, pos) => ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, pos)))

describe('a long paragraph held in groups of lines', () => {
  it('gives the same chapter HTML whether built from text or read from HTML, as one paragraph', async () => {
    const reference = ungrouped(normalizeContent(text)).getHTML()
    const built = make(editorContent(text))
    const read = make(normalizeContent(text))
    await created()
    expect(paragraphs(built)).toBe(Math.ceil(lines.length / GROUP_LINES))
    expect(read.getJSON()).toEqual(built.getJSON())
    expect(documentHTML(built)).toBe(reference)
    expect(documentHTML(read)).toBe(reference)
    expect(reference.startsWith('<p>') && reference.indexOf('<p>', 1) < 0).toBe(true)
  })

  // The editor's own HTML of a paragraph of lines is built without the HTML reader; what it
  // builds must be what the reader gives, and anything the reader would change goes through it.
  it.each([
    ['<p>一<br>二</p>'],
    ['<p>一<br></p>'],
    ['<p><br>一</p>'],
    ['<p><br></p>'],
    ['<p></p>'],
    ['<p>一<br><br>二 &gt; 三</p>'],
    ['<p>一 二</p>'],
    ['<p>一\n二</p>'],
    ['<p>一</p><p>二</p>'],
    ['<p>一<br/>二</p>'],
    ['<p>a>b<br>c</p>'],
    [`<p>${lines.join('<br>')}</p>`],
    ['<p>一</p><p></p><p>二<br>三</p>'],
    ['<p>一</p>\n<p>二</p>'],
    ['<p>一</p><p>a&amp;b</p>'],
    ['<p>一</p><h2>二</h2>'],
    ['<p>一<p>二</p>'],
    ['<p>一</p><p>二'],
    [`<p>短</p><p>${lines.join('<br>')}</p><p>尾</p>`],
    [lines.map((line) => `<p>${line}</p>`).join('')],
  ])('builds the HTML %j as the reader gives it', async (html) => {
    const built = make(editorContent(html))
    const read = make(html)
    await created()
    expect(built.getJSON()).toEqual(read.getJSON())
  })

  it('leaves short paragraphs and a break inside a mark as they are', async () => {
    const short = make(editorContent('一\n二'))
    const bold = `<p><strong>${lines.join('<br>')}</strong></p>`
    const marked = make(bold)
    await created()
    expect(paragraphs(short)).toBe(1)
    expect(short.getHTML()).toBe('<p>一<br>二</p>')
    expect(paragraphs(marked)).toBe(1)
    expect(documentHTML(marked)).toBe(ungrouped(bold).getHTML())
  })

  it('edits across a group edge as across a line break', () => {
    const ed = make(editorContent(text))
    const edge = startOf(ed, 1)
    // Backspace at a group's start removes the line break before it; undo brings it back.
    put(ed, edge)
    ed.commands.keyboardShortcut('Backspace')
    const joined = [...lines.slice(0, GROUP_LINES - 1), lines[GROUP_LINES - 1] + lines[GROUP_LINES], ...lines.slice(GROUP_LINES + 1)]
    expect(documentHTML(ed)).toBe(ungrouped(normalizeContent(joined.join('\n'))).getHTML())
    ed.commands.undo()
    expect(documentHTML(ed)).toBe(ungrouped(normalizeContent(text)).getHTML())
    // Enter inside a group is a line break there too.
    put(ed, startOf(ed, 2) + 1)
    ed.commands.keyboardShortcut('Enter')
    ed.commands.insertContent('新')
    const split = [...lines]
    split[2 * GROUP_LINES] = `${lines[2 * GROUP_LINES][0]}\n新${lines[2 * GROUP_LINES].slice(1)}`
    expect(documentHTML(ed)).toBe(ungrouped(normalizeContent(split.join('\n'))).getHTML())
  })

  it('groups a paragraph that grows long while the writer types, keeping the cursor', () => {
    // Just short enough to stay one paragraph; the 40 lines typed make it long.
    const few = lines.slice(0, GROUP_LIMIT / 2 - 4)
    const ed = make(editorContent(few.join('\n')))
    expect(paragraphs(ed)).toBe(1)
    put(ed, 3)
    for (let i = 0; i < 40; i += 1) {
      ed.commands.keyboardShortcut('Enter')
      ed.commands.insertContent('加')
    }
    expect(paragraphs(ed)).toBeGreaterThan(1)
    ed.commands.insertContent('尾')
    const grown = [few[0].slice(0, 2) + '\n加'.repeat(40) + '尾' + few[0].slice(2), ...few.slice(1)]
    expect(documentHTML(ed)).toBe(ungrouped(normalizeContent(grown.join('\n'))).getHTML())
  })

  it('copies a selection across groups as the lines it holds', () => {
    const ed = make(editorContent(text))
    const from = startOf(ed, 0) + 2
    const to = startOf(ed, 2) + 3
    ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, from, to)))
    let slice = ed.state.selection.content()
    ed.view.someProp('transformCopied', (f) => {
      slice = f(slice, ed.view)
    })
    expect(slice.content.childCount).toBe(1)
    const copied = ed.view.someProp('clipboardTextSerializer', (f) => f(slice, ed.view))
    const expected = lines.slice(0, 2 * GROUP_LINES + 1)
    expected[0] = expected[0].slice(2)
    expected[expected.length - 1] = expected[expected.length - 1].slice(0, 3)
    expect(copied).toBe(expected.join('\n'))
  })
})
