import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Editor as Core } from '@tiptap/core'
import Editor from '../components/editor/Editor.vue'
import { editorExtensions } from '../components/editor/extensions'
import { editorContent } from '../components/editor/normalize'
import { chapterBlocks, chapterHTML } from '../components/editor/chapterModel'
import { SMALL_LOAD, openPlain, posAt, press, type } from './writerSteps'
import { cancelLoading, clearOfRest, finishLoading, isLoading, loadRest, nextPartLines, splitContent } from '../components/editor/loadInParts'

let editors = []
let wrappers = []
afterEach(() => {
  editors.forEach((ed) => ed.destroy())
  wrappers.forEach((w) => w.unmount())
  editors = []
  wrappers = []
})
const make = (content) => {
  const ed = new Core({ extensions: editorExtensions(), content })
  editors.push(ed)
  return ed
}
const pause = (ms = 5) => new Promise((done) => setTimeout(done, ms))
async function loaded(isDone) {
  for (let i = 0; i < 2000 && !isDone(); i += 1) await pause()
  expect(isDone()).toBe(true)
}

const lines = (n, word = '行') => Array.from({ length: n }, (_, i) => `第${i}${word}`)
const CHAPTERS = [
  ['60 paragraphs', lines(60, '段').map((p) => `<p>${p}</p>`).join('')],
  ['paragraphs of lines, long and short', Array.from({ length: 12 }, (_, k) => `<p>${lines(k % 3 ? 2 : 20).join('<br>')}</p>`).join('')],
  ['one paragraph of lines', `<p>${lines(40).join('<br>')}</p>`],
  ['plain text lines with empty ones and a trailing break', `${lines(20).join('\n')}\n\n\n${lines(20, '句').join('\n')}\n`],
  // A part put in after a line that ends in a web address must not make that address a link.
  ['plain text lines ending in web addresses', lines(30).map((l, i) => `${l}，https://example.com/${i}`).join('\n')],
  ['one paragraph of lines ending in web addresses', `<p>${lines(30).map((l, i) => `${l}，www.example.com/${i}`).join('<br>')}</p>`],
  // A paragraph that ends in an address after a space (a full-width one keeps the chapter in
  // the form that comes in parts) stays text in whichever part it comes.
  ['paragraphs ending in web addresses after a full-width space', lines(30, '段').map((p, i) => `<p>${p}　见　https://example.com/${i}</p>`).join('')],
  ['lines ending in web addresses and a full-width space', `<p>${lines(30).map((l, i) => `${l}　www.example.com/${i}　`).join('<br>')}</p>`],
]

// Starts an editor the way the chapter editor does: the first part now, the rest in parts.
function startInParts(value) {
  const { first, rest } = splitContent(editorContent(value), SMALL_LOAD)
  const ed = make(first)
  let done = false
  loadRest(ed, rest, () => (done = true), SMALL_LOAD)
  return { ed, rest, done: () => done }
}

describe('a long chapter put into the editor in parts', () => {
  it.each(CHAPTERS)('%s: the chapter HTML is the whole chapter before, during and after', async (_name, value) => {
    const reference = chapterHTML(make(editorContent(value)))
    const { ed, rest, done } = startInParts(value)
    expect(rest.length).toBeGreaterThan(0)
    const size = ed.state.doc.content.size
    expect(chapterHTML(ed)).toBe(reference)
    await pause(0)
    expect(chapterHTML(ed)).toBe(reference)
    await loaded(done)
    expect(ed.state.doc.content.size).toBeGreaterThan(size)
    expect(isLoading(ed)).toBe(false)
    expect(chapterHTML(ed)).toBe(reference)
    expect(ed.state.doc.textContent).toBe(make(editorContent(value)).state.doc.textContent)
  })

  it('keeps a short chapter whole from the start', () => {
    for (const value of ['', '一行', lines(81).join('\n'), lines(81, '段').map((p) => `<p>${p}</p>`).join(''), '<h2>题</h2><p>文</p>', `<h2>${'题'.repeat(3000)}</h2>`])
      expect(splitContent(editorContent(value)).rest).toEqual([])
  })

  // The first 64 lines and at most 16 after them come whole; one line more, and the rest comes
  // in parts: a chapter of 10,000 characters (some 100 lines) no longer makes the open's task.
  it.each([
    ['a paragraph of 82 lines', lines(82).join('\n'), 17],
    ['82 paragraphs', lines(82, '段').map((p) => `<p>${p}</p>`).join(''), 17],
    ['a paragraph of 100 lines', lines(100).join('\n'), 35],
  ])('starts %s with its first 64 lines, %i to come', (_name, value, later) => {
    const { rest } = splitContent(editorContent(value))
    // The line breaks still to come of the one paragraph, or the paragraphs before the last.
    expect(rest.filter((n) => n.type !== 'text')).toHaveLength(later)
  })

  // [lines of one paragraph, the text it starts with, the text that comes later] with parts of
  // 3 lines first and 4 after: a paragraph comes in parts once more than 4 lines follow the
  // first 3.
  const PARAGRAPH_PARTS = [
    [8, '第0行第1行第2行', null],
    [9, '第0行第1行第2行', '第3行第4行第5行第6行第7行第8行'],
    [12, '第0行第1行第2行', '第3行第4行第5行第6行第7行第8行第9行第10行第11行'],
  ]
  it.each(PARAGRAPH_PARTS)('starts a paragraph of %i lines with %s', (count, start, later) => {
    const { first, rest } = splitContent(editorContent(`<p>${lines(count).join('<br>')}</p>`), SMALL_LOAD)
    const text = (nodes) => nodes.map((n) => n.text ?? '').join('')
    expect(first.content).toHaveLength(1)
    if (later === null) {
      expect(rest).toEqual([])
      return
    }
    expect(text(first.content[0].content)).toBe(start)
    // The first part ends with the break ending its last line.
    expect(first.content[0].content.at(-1).type).toBe('hardBreak')
    expect(text(rest)).toBe(later)
  })

  it('starts a paragraph of 3,000 lines with its first 64, the rest to come', () => {
    const { first, rest } = splitContent(editorContent(lines(3000).join('\n')))
    expect(first.content[0].content.filter((n) => n.type === 'hardBreak')).toHaveLength(64)
    expect(rest.filter((n) => n.type === 'hardBreak')).toHaveLength(3000 - 1 - 64)
  })

  it('puts everything in at once when asked, and the parts put in are not steps to undo', () => {
    const value = CHAPTERS[0][1]
    const reference = chapterHTML(make(editorContent(value)))
    const { ed, done } = startInParts(value)
    finishLoading(ed)
    expect(done()).toBe(true)
    expect(chapterHTML(ed)).toBe(reference)
    ed.commands.insertContentAt(1, '新')
    expect(chapterHTML(ed)).toBe(reference.replace('<p>第0段', '<p>新第0段'))
    ed.commands.undo()
    expect(chapterHTML(ed)).toBe(reference)
    expect(ed.commands.undo()).toBe(false)
    // Asked again, or cancelled after, nothing changes.
    finishLoading(ed)
    cancelLoading(ed)
    expect(chapterHTML(ed)).toBe(reference)
  })

  it('keeps the marks chosen for the next character while a part comes in', async () => {
    const { ed, done } = startInParts(CHAPTERS[0][1])
    ed.commands.setTextSelection(1)
    ed.commands.toggleBold()
    const size = ed.state.doc.content.size
    for (let i = 0; i < 200 && ed.state.doc.content.size === size; i += 1) await pause()
    expect(ed.state.doc.content.size).toBeGreaterThan(size)
    expect(done()).toBe(false)
    ed.commands.insertContent('粗')
    expect(chapterHTML(ed).startsWith('<p><strong>粗</strong>第0段</p>')).toBe(true)
    finishLoading(ed)
  })

  // [lines of the last part, what it cost in ms, the next part's lines] for a budget of 40 ms
  // and parts of 4 to 64 lines.
  const PART_SIZES = [
    [32, 40, 32],
    [32, 20, 64],
    [32, 41, 31],
    [32, 80, 16],
    [32, 1000, 4],
    [32, 0, 64],
    [64, 10, 64],
    [4, 39, 4],
    [5, 200, 4],
  ]
  it.each(PART_SIZES)('after %i lines that cost %i ms puts in %i next', (lines, cost, next) => {
    expect(nextPartLines(lines, cost, { part: 8, budget: 40, fewest: 4, most: 64 })).toBe(next)
  })

  it('sizes each part by what the one before cost, and the chapter comes in whole', async () => {
    const value = lines(60, '段').map((p) => `<p>${p}</p>`).join('')
    const { first, rest } = splitContent(editorContent(value), SMALL_LOAD)
    const ed = make(first)
    const parts = []
    ed.on('transaction', ({ transaction }) => {
      if (transaction.docChanged) parts.push(transaction.doc.childCount - transaction.before.childCount)
    })
    // The time each part starts at: the first two cost 40 ms for 4 lines, the third 10 ms, the
    // fourth (16 lines) 160 ms, then 40 ms each.
    const starts = [0, 40, 80, 90, 250]
    const now = () => (starts.length ? starts.shift() : (now.t = (now.t ?? 250) + 40))
    let done = false
    loadRest(ed, rest, () => (done = true), { first: 3, part: 4, budget: 40, fewest: 1, most: 16 }, now)
    await loaded(() => done)
    expect(parts.slice(0, 6)).toEqual([4, 4, 4, 16, 4, 4])
    expect(parts.reduce((a, b) => a + b, 0)).toBe(rest.length)
    expect(chapterHTML(ed)).toBe(chapterHTML(make(editorContent(value))))
  })

  // [where, chapter, line and column of the caret, what is typed (null: not known yet), whether
  // the step is clear of the rest] with parts of 3 lines first and a margin of a line: the first
  // part of one paragraph is its lines 0 to 2, of paragraphs its paragraphs 0 to 2 and its last.
  const CLEAR = [
    ['one paragraph, a character on its first line', 2, 0, 1, '字', true],
    ['one paragraph, a character at its very start', 2, 0, 0, '字', true],
    ['one paragraph, a backtick at its very start', 2, 0, 0, '`', false],
    ['one paragraph, a tilde at its very start', 2, 0, 0, '~', false],
    ['one paragraph, a backtick on its first line', 2, 0, 2, '`', true],
    ['one paragraph, a composition on its first line', 2, 0, 1, null, false],
    ['one paragraph, a composition on its second line', 2, 1, 2, null, true],
    ['one paragraph, a backtick at the start of its second line', 2, 1, 0, '`', true],
    ['one paragraph, at the end of its second line', 2, 1, 3, '', true],
    ['one paragraph, on its third line, the last whole one before the rest', 2, 2, 1, '', true],
    ['one paragraph, where the rest goes', 2, 3, 0, '', false],
    ['paragraphs, a backtick at the start of the first', 0, 0, 0, '`', true],
    ['paragraphs, on the second', 0, 1, 3, '', true],
    ['paragraphs, on the third, the last before the rest', 0, 2, 0, '', false],
    ['paragraphs, on the last, after the rest', 0, 3, 1, '', false],
  ]
  it.each(CLEAR)('%s', (_name, chapter, line, col, typed, clear) => {
    const { ed } = startInParts(CHAPTERS[chapter][1])
    const pos = posAt(ed, line, col)
    expect(clearOfRest(ed, pos, pos, typed)).toBe(clear)
    finishLoading(ed)
    expect(clearOfRest(ed, pos, pos, typed)).toBe(true)
  })

  // The rules typed at the start of a paragraph still coming make it over; each gives the plain
  // editor's chapter, typed on what has come where that is clear of the rest (else on the whole
  // chapter). A code fence made on what has come would not (the rest holds line breaks): it is
  // never clear.
  const TYPED_RULES = ['# ', '## ', '> ', '- ', '* ', '+ ', '1. ', '---', '___ ', '**星** ', '*斜* ', '`码` ', '~~删~~ ', '``` ', '~~~ ', '```js ', '(c)']
  const RULE_CHAPTERS = [CHAPTERS[2][1], `<p>${lines(40).map((l) => `<em>${l}</em>`).join('<br>')}</p>`]
  it.each(TYPED_RULES)('gives the plain editor\'s chapter for %s typed at the start of a paragraph still coming, with Enter after or not', (typed) => {
    for (const value of RULE_CHAPTERS) {
      for (const enter of [false, true]) {
        const plain = openPlain(value)
        plain.commands.setTextSelection(1)
        type(plain, typed)
        if (enter) press(plain, 'Enter')
        const { ed } = startInParts(value)
        ed.commands.setTextSelection(1)
        for (const ch of typed) {
          if (!clearOfRest(ed, 1, 1, ch)) finishLoading(ed)
          type(ed, ch)
        }
        if (enter) press(ed, 'Enter')
        finishLoading(ed)
        expect(chapterHTML(ed), `${typed} in ${value.slice(0, 20)}`).toBe(plain.getHTML())
      }
    }
  })

  // Backspace right after a rule gives back what was typed: a part put in between must not end
  // what the rule's undo needs.
  const UNDONE_RULES = ['**粗**', '*斜*', '~~删~~', '`码`', '# ', '> ', '- ', '(c)', '->']
  const PLAIN_LINES = lines(300).join('\n')
  it.each(UNDONE_RULES)('Backspace after %j typed at the start gives it back though a part came in between', async (typed) => {
    for (const value of [PLAIN_LINES, CHAPTERS[0][1]]) {
      const plain = openPlain(value)
      plain.commands.setTextSelection(1)
      type(plain, typed)
      press(plain, 'Backspace')
      const { ed } = startInParts(value)
      ed.commands.setTextSelection(1)
      type(ed, typed)
      const size = ed.state.doc.content.size
      for (let i = 0; i < 2000 && ed.state.doc.content.size === size; i += 1) await pause()
      expect(isLoading(ed) || ed.state.doc.content.size > size, 'a part came in').toBe(true)
      press(ed, 'Backspace')
      finishLoading(ed)
      expect(chapterHTML(ed).slice(0, 80), `${typed} in ${value.slice(0, 20)}`).toBe(plain.getHTML().slice(0, 80))
      expect(chapterHTML(ed)).toBe(plain.getHTML())
    }
  })

  it('keeps a caret at the end of what has come where it is as the rest comes in', async () => {
    const value = CHAPTERS[2][1]
    const { ed, done } = startInParts(value)
    const end = ed.state.doc.content.size - 1
    ed.commands.setTextSelection(end)
    await loaded(done)
    expect(ed.state.selection.head).toBe(end)
    expect(ed.state.doc.textBetween(end, end + 3)).toBe('第3行')
  })

  it('stops when cancelled and puts nothing more in', async () => {
    const { ed, done } = startInParts(CHAPTERS[0][1])
    cancelLoading(ed)
    expect(done()).toBe(true)
    const before = ed.state.doc
    await pause(50)
    expect(ed.state.doc).toBe(before)
    expect(isLoading(ed)).toBe(false)
  })
})

describe('the whole chapter read while the rest comes', () => {
  // The chapter's HTML is kept with the nodes of its blocks (and of a long paragraph's lines):
  // the rest read anew on every read of the whole chapter would make all of it again each time.
  it.each([CHAPTERS[0], CHAPTERS[2]])('%s: every read holds the very nodes of the rest, and so does the chapter once they are in', (_name, value) => {
    const { ed } = startInParts(value)
    const leaves = (content) => {
      const nodes = []
      content.descendants((node) => void (node.isLeaf && nodes.push(node)))
      return nodes
    }
    const first = leaves(chapterBlocks(ed))
    expect(leaves(ed.state.doc.content).length).toBeLessThan(first.length)
    const again = leaves(chapterBlocks(ed))
    expect(again.length).toBe(first.length)
    again.forEach((node, i) => expect(node, `node ${i}`).toBe(first[i]))
    finishLoading(ed)
    leaves(ed.state.doc.content).forEach((node, i) => expect(node, `node ${i} put in`).toBe(first[i]))
  })
})

describe('the chapter editor with a long chapter', () => {
  const mountEditor = async (modelValue, loadSizes = SMALL_LOAD) => {
    const w = mount(Editor, { props: { modelValue, loadSizes }, attachTo: document.body })
    wrappers.push(w)
    await nextTick()
    await pause(0)
    return w
  }
  const paragraphsShown = (w) => w.findAll('.ink-editor-content p').length
  const loading = (w) => w.find('.ink-editor').attributes('data-loading') !== undefined

  const textOf = (w) => w.find('.ink-editor-content').element
  const editorOf = (w) => textOf(w).editor
  // The event as it reaches the text, and what had come by then (kept from the editor's own
  // handlers, which need a layout the test page has not got): the paragraphs, or the text of
  // a chapter of one paragraph.
  function seenAt(w, event, target = textOf(w)) {
    const area = textOf(w)
    let seen = null
    const look = (e) => {
      seen = { paragraphs: area.querySelectorAll('p').length, text: area.textContent }
      e.stopImmediatePropagation()
    }
    area.addEventListener(event.type, look, { once: true, capture: true })
    target.dispatchEvent(event)
    return seen
  }
  const key = (k, more = {}) => new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...more })
  const input = (inputType) => new InputEvent('beforeinput', { inputType, data: '字', bubbles: true, cancelable: true })
  const click = (more = {}) => new MouseEvent('mousedown', { button: 0, detail: 1, bubbles: true, cancelable: true, ...more })
  // The test page has no pointer events: a mouse event of that name with its pointer's kind.
  const pointer = (pointerType, more = {}) =>
    Object.defineProperty(new MouseEvent('pointerdown', { button: 0, bubbles: true, cancelable: true, ...more }), 'pointerType', { value: pointerType })
  const plainEvent = (type) => new Event(type, { bubbles: true, cancelable: true })

  // The ways the writer reaches the text that take in the whole chapter first, wherever the
  // caret is, written out: a touch, a paste, a drop, a drag, a cut, a copy, the context menu, a
  // shortcut, Tab, an input other than typing or deleting, a third click, a click with Shift or
  // another button, a pen.
  const WHOLE_FIRST = [
    ['a touch', () => plainEvent('touchstart')],
    ['a paste', () => plainEvent('paste')],
    ['a drop', () => plainEvent('drop')],
    ['a drag', () => plainEvent('dragstart')],
    ['a cut', () => plainEvent('cut')],
    ['a copy', () => plainEvent('copy')],
    ['the context menu', () => plainEvent('contextmenu')],
    ['Ctrl+A', () => key('a', { ctrlKey: true })],
    ['Ctrl+Z', () => key('z', { ctrlKey: true })],
    ['the command key with V', () => key('v', { metaKey: true })],
    ['Alt with a letter', () => key('x', { altKey: true })],
    ['Ctrl alone', () => key('Control', { ctrlKey: true })],
    ['Tab', () => key('Tab')],
    ['a key without a name', () => plainEvent('keydown')],
    ['a paste as input', () => input('insertFromPaste')],
    ['an undo as input', () => input('historyUndo')],
    ['bold as input', () => input('formatBold')],
    ['a spelling replacement', () => input('insertReplacementText')],
    ['an input without a type', () => plainEvent('beforeinput')],
    ['a third click', () => click({ detail: 3 })],
    ['a click with Shift', () => click({ shiftKey: true })],
    ['a click with Ctrl', () => click({ ctrlKey: true })],
    ['a right click', () => click({ button: 2 })],
    ['a pen', () => pointer('pen')],
  ]
  it.each(WHOLE_FIRST)('takes in the whole chapter before %s, the caret clear of the rest', async (_name, event) => {
    const w = await mountEditor(CHAPTERS[0][1])
    editorOf(w).commands.setTextSelection(2)
    expect(loading(w)).toBe(true)
    expect(paragraphsShown(w)).toBeLessThan(60)
    expect(seenAt(w, event()).paragraphs).toBe(60)
    await nextTick()
    expect(loading(w)).toBe(false)
  })

  // Clicks on the text of the first paragraph, well before the rest (on the editor's own element
  // around the text every click takes in the whole chapter, its point unknown): a plain click
  // or a double click goes on as the rest comes in, any other first takes in the whole chapter.
  // [click, whether it takes in the whole chapter first, the click]
  // [click, whether it takes in the whole chapter first]
  const CLICKS_ON_TEXT = [
    ['a click', false, () => click()],
    ['a double click', false, () => click({ detail: 2 })],
    ['a mouse pointer', false, () => pointer('mouse')],
    ['a third click', true, () => click({ detail: 3 })],
    ['a fourth click', true, () => click({ detail: 4 })],
    ['a click with Shift', true, () => click({ shiftKey: true })],
    ['a click with Ctrl', true, () => click({ ctrlKey: true })],
    ['a click with Alt', true, () => click({ altKey: true })],
    ['a middle click', true, () => click({ button: 1 })],
    ['a right click', true, () => click({ button: 2 })],
    ['a pen', true, () => pointer('pen')],
    ['a touch pointer', true, () => pointer('touch')],
  ]
  it.each(CLICKS_ON_TEXT)('%s on the text clear of the rest takes in the whole chapter first: %s', async (_name, whole, event) => {
    const w = await mountEditor(CHAPTERS[0][1])
    const shown = paragraphsShown(w)
    expect(shown).toBeLessThan(60)
    const seen = seenAt(w, event(), textOf(w).querySelector('p'))
    if (whole) expect(seen.paragraphs).toBe(60)
    else expect(seen.paragraphs).toBeLessThan(60)
    await nextTick()
    expect(loading(w)).toBe(!whole)
  })

  // The ways the writer reaches the text that go on as the rest comes in, the caret clear of it:
  // characters, Enter, the deletions, caret moves by a line, a page, to the line's ends, the
  // input method's key, typing and deleting as input, a composition.
  const ON_CLEAR_TEXT = [
    ['a character', () => key('字')],
    ['a character beyond the first plane', () => key('🙂')],
    ['a capital with Shift', () => key('A', { shiftKey: true })],
    ['Enter', () => key('Enter')],
    ['Backspace', () => key('Backspace')],
    ['Delete', () => key('Delete')],
    ['ArrowDown', () => key('ArrowDown')],
    ['ArrowUp with Shift', () => key('ArrowUp', { shiftKey: true })],
    ['PageDown', () => key('PageDown')],
    ['End', () => key('End')],
    ['the input method\'s key', () => key('Process')],
    ['typing as input', () => input('insertText')],
    ['a deletion as input', () => input('deleteContentBackward')],
    ['a line break as input', () => input('insertLineBreak')],
    ['a composition', () => plainEvent('compositionstart')],
  ]
  it.each(ON_CLEAR_TEXT)('goes on with %s clear of the rest, and near it after taking in only the part that clears it', async (_name, event) => {
    const w = await mountEditor(CHAPTERS[0][1])
    const ed = editorOf(w)
    // On the first paragraph: more lines before the rest.
    ed.commands.setTextSelection(2)
    expect(seenAt(w, event()).paragraphs).toBeLessThan(60)
    expect(loading(w)).toBe(true)
    // On the last that has come before the rest (which goes before the chapter's last
    // paragraph): no line left between the caret and the rest, the margin's one line put in.
    const { doc } = ed.state
    const caret = doc.content.size - doc.lastChild.nodeSize - 1
    ed.commands.setTextSelection(caret)
    const before = paragraphsShown(w)
    expect(seenAt(w, event()).paragraphs).toBe(before + 1)
    expect(loading(w)).toBe(true)
    expect(ed.state.selection.head).toBe(caret)
    expect(clearOfRest(ed, caret)).toBe(true)
  })

  // A step a line or two before the rest, made once the gate has put in what clears it (a
  // margin of 3 lines, 6 in the first part), against the plain editor making it at the same
  // place of the whole chapter: [chapter, the key the gate sees, the step].
  const NEAR_STEPS = [
    [0, '字', (ed) => type(ed, '字')],
    [0, 'Enter', (ed) => press(ed, 'Enter')],
    [0, 'Backspace', (ed) => press(ed, 'Backspace')],
    [0, 'Delete', (ed) => press(ed, 'Delete')],
    [2, '字', (ed) => type(ed, '字')],
    [2, 'Enter', (ed) => press(ed, 'Enter')],
    [2, 'Delete', (ed) => press(ed, 'Delete')],
    [3, 'Backspace', (ed) => press(ed, 'Backspace')],
  ]
  it.each(NEAR_STEPS)('gives the plain editor\'s chapter for a step near the rest of chapter %i (%s)', async (chapter, name, step) => {
    const value = CHAPTERS[chapter][1]
    const w = await mountEditor(value, { ...SMALL_LOAD, first: 6, margin: 3 })
    const ed = editorOf(w)
    // Two lines before the place the rest goes, counted on what has come by now (a part may
    // have come in meanwhile): the line before the last one of the editor's document (the
    // chapter's last block, or the empty line at the end of a paragraph still coming).
    let shownLines = 0
    ed.state.doc.descendants((node) => void ((node.isTextblock || node.type.name === 'hardBreak') && (shownLines += 1)))
    const at = posAt(ed, shownLines - 3, 1)
    ed.commands.setTextSelection(at)
    expect(clearOfRest(ed, at)).toBe(false)
    const shown = textOf(w).textContent.length
    seenAt(w, key(name))
    expect(loading(w)).toBe(true)
    expect(textOf(w).textContent.length).toBeGreaterThan(shown)
    expect(clearOfRest(ed, at)).toBe(true)
    step(ed)
    finishLoading(ed)
    const plain = openPlain(value)
    plain.commands.setTextSelection(at)
    step(plain)
    expect(chapterHTML(ed)).toBe(plain.getHTML())
  })

  it('takes in the whole chapter first for a key on its last paragraph, after the rest', async () => {
    const w = await mountEditor(CHAPTERS[0][1])
    const ed = editorOf(w)
    ed.commands.setTextSelection(ed.state.doc.content.size - 2)
    expect(seenAt(w, key('字')).paragraphs).toBe(60)
  })

  it('goes on with a click on a paragraph clear of the rest, on one near it after the part that clears it, and takes in the whole chapter first on the last', async () => {
    const w = await mountEditor(CHAPTERS[0][1])
    const shown = () => textOf(w).querySelectorAll('p')
    // The page lays nothing out: a click off the text's own elements is at no point of it.
    const off = { clientX: -100, clientY: -100 }
    expect(seenAt(w, click(off), shown()[0]).paragraphs).toBeLessThan(60)
    expect(seenAt(w, pointer('mouse', off), shown()[1]).paragraphs).toBeLessThan(60)
    expect(seenAt(w, click({ detail: 2, ...off }), shown()[0]).paragraphs).toBeLessThan(60)
    expect(loading(w)).toBe(true)
    // The last paragraph before the rest: the margin's one line more.
    const before = shown()
    expect(seenAt(w, click(off), before[before.length - 2]).paragraphs).toBe(before.length + 1)
    expect(loading(w)).toBe(true)
    // The chapter's last paragraph, after the rest.
    expect(seenAt(w, click(off), shown()[shown().length - 1]).paragraphs).toBe(60)
  })

  it('takes in the whole of a chapter of one paragraph before a code fence starts its first line', async () => {
    const w = await mountEditor(CHAPTERS[2][1])
    editorOf(w).commands.setTextSelection(1)
    expect(seenAt(w, key('字')).text).not.toContain('第39行')
    expect(seenAt(w, key('`')).text).toBe(lines(40).join(''))
    await nextTick()
    expect(loading(w)).toBe(false)
  })

  it('takes in the rest by itself', async () => {
    const w = await mountEditor(CHAPTERS[0][1])
    await loaded(() => !loading(w))
    expect(paragraphsShown(w)).toBe(60)
  })

  it('drops the rest of a chapter when another is handed in meanwhile', async () => {
    const w = await mountEditor(CHAPTERS[0][1])
    expect(loading(w)).toBe(true)
    await w.setProps({ modelValue: '<p>新的一章</p>' })
    await pause(50)
    expect(loading(w)).toBe(false)
    expect(w.find('.ink-editor-content').text()).toBe('新的一章')
  })

  // A chapter handed in is the chapter as it was written: its first paragraph's address after
  // a space stays text, as when the chapter is opened.
  it.each([
    ['after a full-width space', '<p>见　https://example.com/a</p><p>二</p>'],
    ['after a space', '<p>见 https://example.com/b</p><p>二</p>'],
    ['of plain text', '见 www.example.com/c\n二'],
  ])('keeps a handed-in chapter whose first paragraph ends in an address %s', async (_name, value) => {
    const w = await mountEditor('<p>旧的一章</p>')
    await w.setProps({ modelValue: value })
    await nextTick()
    expect(w.find('.ink-editor-content a').exists()).toBe(false)
    expect(chapterHTML(editorOf(w))).toBe(chapterHTML(make(editorContent(value))))
  })

  it('goes away in the middle of a load without a fault', async () => {
    const w = await mountEditor(CHAPTERS[1][1])
    expect(loading(w)).toBe(true)
    w.unmount()
    wrappers = wrappers.filter((x) => x !== w)
    await pause(50)
  })
})
