// Random chapters in every form a chapter is stored in, and random writer's steps over them,
// done to the chapter editor (the component, opened in parts) and to the plain editor side by
// side. A sequence is replayed from its seed; a divergence is shrunk to the fewest steps that
// still show it.
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import Editor from '../components/editor/Editor.vue'
import { SLICE_SIZES, chapterBlocks, chapterHTML } from '../components/editor/chapterModel'
import { hasCome, isLoading } from '../components/editor/loadInParts'
import { countWords } from '../utils/countWords'
import { TOOLS } from '../components/editor/toolbar'
import {
  clickTool,
  clipboardOf,
  compose,
  cut,
  difference,
  divergence,
  drop,
  openPlain,
  pasteHTML,
  pasteText,
  press,
  selectAll,
  selectBetween,
  settle,
  type,
  withoutKeptMark,
} from './writerSteps'

// A small seeded generator (mulberry32).
function random(seed) {
  let a = seed >>> 0
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  const int = (n) => Math.floor(next() * n)
  return { next, int, pick: (list) => list[int(list.length)], chance: (p) => next() < p }
}

const WORDS = ['夜色', '渐浓', '他说', '第一章', '风起', 'Hello', 'world 2024', '🙂', '👍🏽', '“引号”', '，', '。', 'a&b', '  ', '……']
const words = (rng, n) => Array.from({ length: 1 + rng.int(n) }, () => rng.pick(WORDS)).join('')
const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;')

// Inline HTML: words, marks (some across line breaks), links, coloured spans.
function inline(rng, lines = 1) {
  const parts = []
  for (let i = 0; i < lines; i += 1) {
    if (i > 0) parts.push('<br>')
    const text = escape(words(rng, 4))
    const roll = rng.int(10)
    if (roll === 0) parts.push(`<strong>${text}</strong>`)
    else if (roll === 1) parts.push(`<em>${text}</em>`)
    else if (roll === 2) parts.push(`<s>${text}</s>`)
    else if (roll === 3) parts.push(`<code>${text}</code>`)
    else if (roll === 4) parts.push(`<a href="https://example.cn/${i}">${text}</a>`)
    else if (roll === 5) parts.push(`<span style="color: #d03050">${text}</span>`)
    else if (roll === 6 && i + 1 < lines) {
      parts.push(`<strong>${text}<br>${escape(words(rng, 3))}</strong>`)
      i += 1
    } else parts.push(text)
  }
  return parts.join('')
}

// A bullet or ordered list, its items nested up to two deep.
function list(rng, depth) {
  const tag = rng.pick(['ul', 'ol'])
  const item = () => `<li><p>${inline(rng)}</p>${depth < 2 && rng.chance(0.3) ? list(rng, depth + 1) : ''}</li>`
  return `<${tag}>${Array.from({ length: 1 + rng.int(3) }, item).join('')}</${tag}>`
}

function block(rng) {
  const roll = rng.int(12)
  if (roll <= 4) return `<p>${inline(rng, 1 + rng.int(4))}</p>`
  if (roll === 5) {
    const level = 1 + rng.int(4)
    return `<h${level}>${inline(rng)}</h${level}>`
  }
  if (roll <= 7) return list(rng, 0)
  if (roll === 8) return `<blockquote><p>${inline(rng, 2)}</p><p>${inline(rng)}</p></blockquote>`
  if (roll === 9) return `<pre><code>${escape(words(rng, 3))}\n${escape(words(rng, 3))}</code></pre>`
  if (roll === 10) return '<hr>'
  return `<p>${inline(rng, 8)}</p>`
}
const lineText = (rng) => (rng.chance(0.2) ? '' : words(rng, 5).replace(/[ &]/g, ''))
// A line of plain text, read as text: indented by full-width or half-width spaces or a tab,
// spaces and tabs within and at its end, a line of only spaces, & and < and markup typed as text.
const PLAIN_BITS = ['    ', '　　', '\t', '  ', ' ', '&', '<', '&lt;', '<b>粗</b>', '𠀀']
const plainLine = (rng) =>
  rng.chance(0.15) ? rng.pick(['', '   ']) : `${rng.chance(0.3) ? rng.pick(PLAIN_BITS.slice(0, 3)) : ''}${words(rng, 5)}${rng.chance(0.3) ? rng.pick(PLAIN_BITS) : ''}`
// The forms a chapter is stored in, each of about `size` blocks or lines.
export const CHAPTER_KINDS = {
  'plain text': (rng, size) => Array.from({ length: size }, () => plainLine(rng)).join('\n'),
  'one paragraph of lines': (rng, size) => `<p>${Array.from({ length: size }, () => lineText(rng)).join('<br>')}</p>`,
  paragraphs: (rng, size) => Array.from({ length: size }, () => `<p>${lineText(rng)}</p>`).join(''),
  'paragraphs of lines': (rng, size) =>
    Array.from({ length: Math.max(1, size >> 2) }, () => `<p>${Array.from({ length: 1 + rng.int(8) }, () => lineText(rng)).join('<br>')}</p>`).join(''),
  'rich HTML': (rng, size) => Array.from({ length: size }, () => block(rng)).join(''),
}

const TYPED = ['字', '丙', '🙂', ' ', '# ', '## ', '> ', '- ', '* ', '1. ', '**星**', '*斜*', '`码`', '~~删~~', '---', '--', '-', '```', 'www.example.com ', '(c)', '->']
const KEYS = [
  'Enter', 'Enter', 'Shift-Enter', 'Mod-Enter', 'Backspace', 'Backspace', 'Delete', 'Mod-Backspace', 'Mod-Delete', 'Tab', 'Shift-Tab',
  'Mod-b', 'Mod-i', 'Mod-u', 'Mod-e', 'Mod-Shift-s', 'Mod-Alt-0', 'Mod-Alt-1', 'Mod-Alt-2', 'Mod-Alt-3', 'Mod-Alt-4', 'Mod-Alt-c',
  'Mod-Shift-7', 'Mod-Shift-8', 'Mod-Shift-b', 'Mod-a', 'Mod-Home', 'Mod-End', 'Shift-Mod-Home', 'Shift-Mod-End',
]
const PASTED_HTML = [
  '<p>贴入<strong>粗</strong>文</p>',
  '<p>一</p><p>二</p>',
  '<h2>贴来的标题</h2><p>正文</p>',
  '<ul><li><p>项</p></li></ul>',
  '<blockquote><p>引文</p></blockquote>',
  '<pre><code>code\nblock</code></pre>',
  '<p>行一<br>行二</p>',
  '<p>**星**很亮 www.example.com</p>',
  '<img src="x" onerror="alert(1)"><p>图后</p>',
]
const PASTED_TEXT = ['纯文本', '两行\n文字', '**星**很亮', 'https://example.cn 见', '# 不是标题', '\n\n空行\n']
const UNDO = [['key', 'Mod-z'], ['key', 'Mod-y'], ['key', 'Mod-Shift-z'], ['tool', '撤销 (Ctrl+Z)'], ['tool', '重做 (Ctrl+Y)']]

// One random step, as data (positions as fractions of the document, so that a step replays on
// any document).
function randomStep(rng, near = 1) {
  const t = rng.chance(0.25) ? 0 : 1000
  const roll = rng.int(100)
  if (roll < 14) return { k: 'caret', r: near * rng.next(), t }
  if (roll < 22) return { k: 'select', r: near * rng.next(), r2: near * rng.next(), t }
  if (roll < 24) return { k: 'all', t }
  if (roll < 40) return { k: 'type', text: rng.pick(TYPED), t }
  if (roll < 56) return rng.chance(0.1) ? { k: 'key', name: 'Mod-Shift-b', key: 'B', t } : { k: 'key', name: rng.pick(KEYS), t }
  if (roll < 64) return { k: 'tool', title: rng.pick(TOOLS.flat()).title, t }
  if (roll < 68) return { k: 'pasteHTML', html: rng.pick(PASTED_HTML), t }
  if (roll < 71) return { k: 'pasteText', text: rng.pick(PASTED_TEXT), t }
  if (roll < 74) return { k: 'cut', t }
  if (roll < 76) return { k: 'copy', t }
  if (roll < 80) return { k: 'drop', r: rng.next(), t }
  if (roll < 84) return { k: 'compose', text: rng.pick(['中文', '# ', '拼音 ']), t }
  const [k, what] = rng.pick(UNDO)
  return k === 'key' ? { k, name: what, t } : { k, title: what, t }
}

// A position of the whole chapter, the same in both editors whether or not ours has it all.
const at = (ed, r) => Math.floor(r * (chapterBlocks(ed).size + 1))

// The DOM event a step comes into the page with, as the browser would send it, on the element
// it would be on: the chapter editor's gate sees it first. A click goes to the text element at
// its position when the writer could reach it there (it has come in, before the rest), else
// to the area around the text. A key goes through press, to the text itself.
function eventOf(ed, step) {
  const clicked = (from, to = from) => {
    const { node } = hasCome(ed, Math.max(from, to)) ? ed.view.domAtPos(from) : {}
    const element = node?.nodeType === 3 ? node.parentElement : node
    // The page lays nothing out: the click is at no point of the text (the view's own handler
    // leaves it), and the step puts the caret.
    const point = { clientX: -100, clientY: -100 }
    return { event: new MouseEvent('mousedown', { button: 0, detail: 1, bubbles: true, cancelable: true, ...point }), element }
  }
  switch (step.k) {
    case 'caret':
      return clicked(at(ed, step.r))
    case 'select':
      return clicked(at(ed, step.r), at(ed, step.r2))
    case 'all':
      return { event: new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true, cancelable: true }) }
    case 'type':
      return { event: new InputEvent('beforeinput', { inputType: 'insertText', data: step.text, bubbles: true, cancelable: true }) }
    case 'pasteHTML':
    case 'pasteText':
      return { event: new Event('paste', { bubbles: true }) }
    case 'cut':
    case 'copy':
    case 'drop':
      return { event: new Event(step.k, { bubbles: true }) }
    case 'compose':
      return { event: new Event('compositionstart', { bubbles: true }) }
    default:
      return null
  }
}
// Does `step` to `ed`; answers what the clipboard got, if anything.
async function doStep(ed, step) {
  switch (step.k) {
    case 'caret':
      return selectBetween(ed, at(ed, step.r))
    case 'select':
      return selectBetween(ed, at(ed, step.r), at(ed, step.r2))
    case 'all':
      return selectAll(ed)
    case 'type':
      type(ed, step.text)
      if (step.text === '```') press(ed, 'Enter')
      return null
    case 'key':
      return press(ed, step.name, step.key)
    case 'tool':
      return clickTool(ed, step.title)
    case 'pasteHTML':
      return pasteHTML(ed, step.html)
    case 'pasteText':
      return pasteText(ed, step.text)
    case 'cut':
      return cut(ed)
    case 'copy':
      return clipboardOf(ed)
    case 'drop':
      return drop(ed, at(ed, step.r))
    case 'compose':
      return compose(ed, step.text)
    default:
      throw new Error(`no step ${step.k}`)
  }
}

// The page here lays nothing out: a range measures as an empty box where the view scrolls to
// the selection…
function measureRangesEmpty() {
  const box = { top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0, x: 0, y: 0 }
  Range.prototype.getClientRects ??= () => []
  Range.prototype.getBoundingClientRect ??= () => box
  // …and a point is on no element: a click's own position is left to the step.
  Document.prototype.elementFromPoint ??= () => null
}

// The runs a long paragraph's HTML is kept in, small beside a small load.
const SMALL_SLICES = Object.freeze({ blocks: 2, children: 4, run: 3 })
// Opens the chapter editor on `value` as a screen does, at `sizes`; answers its editor, the
// area its events come through and the HTML it last sent out.
async function openComponent(value, sizes) {
  measureRangesEmpty()
  const sent = []
  const sliceSizes = sizes.first < 64 ? SMALL_SLICES : SLICE_SIZES
  const props = { modelValue: value, loadSizes: sizes, sliceSizes, 'onUpdate:modelValue': (html) => sent.push(html) }
  const wrapper = mount(Editor, { props, attachTo: document.body })
  await nextTick()
  for (let i = 0; i < 100 && !wrapper.find('.ink-editor-content').exists(); i += 1) await new Promise((done) => setTimeout(done, 0))
  const dom = wrapper.find('.ink-editor-content').element
  return { wrapper, ed: dom.editor, area: wrapper.find('.ink-editor__area').element, sent }
}

// Runs `steps` on `chapter`; answers null, or the first divergence as { index, message }.
// `counts.whileLoading` (when given) counts the steps ours took with some of the chapter still
// to come.
export async function runSequence(chapter, steps, sizes, { reopenEvery = 8, counts = {} } = {}) {
  const ours = await openComponent(chapter, sizes)
  const plain = openPlain(chapter)
  try {
    const opened = difference(withoutKeptMark(chapterHTML(ours.ed)), plain.getHTML())
    if (opened) return { index: -1, message: `on opening: ${opened}` }
    for (let i = 0; i < steps.length; i += 1) {
      const step = steps[i]
      settle(step.t)
      const event = eventOf(ours.ed, step)
      if (event) (event.element ?? ours.area).dispatchEvent(event.event)
      if (isLoading(ours.ed)) counts.whileLoading = (counts.whileLoading ?? 0) + 1
      // A key comes through the area's events, a toolbar step as a click on the button.
      const clipOurs = step.k === 'tool' ? await ours.wrapper.find(`button[title="${step.title}"]`).trigger('click') : await doStep(ours.ed, step)
      const clipPlain = await doStep(plain, step)
      const reopen = (i + 1) % reopenEvery === 0 || i === steps.length - 1
      let message = divergence(ours.ed, plain, { reopen, sizes })
      const copied = step.k === 'cut' || step.k === 'copy'
      if (!message && copied && JSON.stringify(clipOurs) !== JSON.stringify(clipPlain))
        message = `clipboard: ours ${JSON.stringify(clipOurs)} plain ${JSON.stringify(clipPlain)}`
      const saved = ours.sent[ours.sent.length - 1]
      if (!message && saved !== undefined && withoutKeptMark(saved) !== plain.getHTML()) message = `saved HTML: ${difference(withoutKeptMark(saved), plain.getHTML())}`
      const words = ours.wrapper.vm.words()
      if (!message && words !== countWords(plain.getHTML())) message = `word count: ours ${words} plain ${countWords(plain.getHTML())}`
      if (message) return { index: i, message }
    }
    return null
  } finally {
    ours.wrapper.unmount()
  }
}

// Steps a writer takes in the text itself: clicks, drags, typing, a composition, plain keys.
const inText = (step) => ['caret', 'select', 'type', 'compose'].includes(step.k) || (step.k === 'key' && !/Mod|Tab/.test(step.name))

// The sequence of `seed`: its chapter kind, chapter and steps. With `near` below 1, the clicks
// are within the first `near` of the chapter, and nine steps in ten are in the text itself.
export function sequence(seed, { size, steps, near = 1 }) {
  const rng = random(seed)
  const kind = rng.pick(Object.keys(CHAPTER_KINDS))
  const chapter = CHAPTER_KINDS[kind](rng, Math.max(1, Math.round(size * (0.5 + rng.next()))))
  const list = []
  while (list.length < steps) {
    const step = randomStep(rng, near)
    if (near === 1 || inText(step) || rng.chance(0.1)) list.push(step)
  }
  return { kind, chapter, steps: list }
}

// The fewest of `steps` (dropping one at a time, from the end) that still diverge.
export async function shrink(chapter, steps, sizes) {
  let current = steps
  for (let changed = true; changed; ) {
    changed = false
    for (let i = current.length - 1; i >= 0; i -= 1) {
      const fewer = [...current.slice(0, i), ...current.slice(i + 1)]
      const failure = await runSequence(chapter, fewer, sizes)
      if (failure) {
        current = fewer.slice(0, failure.index + 1)
        changed = true
        i = Math.min(i, current.length)
      }
    }
  }
  return current
}
