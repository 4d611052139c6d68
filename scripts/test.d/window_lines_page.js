// The page half of window_lines.sh: run by the window's benchmark hook (PENLARK_BENCH) as the
// body of an async function, after ui/e2e/support/caretPlaces.js. Real keys from the window
// (its handler "penlarkBench") move the caret in the chapter editor over a paragraph of lines
// and in a bare editable copy of it beside; each row must land on the same place in both, and
// likewise the rows across the blocks of a chapter with two paragraphs of lines. A
// chapter of many paragraphs is then selected to its end and copied. A long chapter still
// coming in takes a real click
// and keys at once and saves what they make. The answer is one JSON
// text: { checks: [{ name, ok, ours, bare }] }.
const bridge = window.__penlark
const native = async (request) =>
  JSON.parse(await window.webkit.messageHandlers.penlarkBench.postMessage(JSON.stringify(request)))
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(test, what, limit = 20000) {
  const t0 = performance.now()
  while (!test()) {
    if (performance.now() - t0 > limit) throw new Error(`${what}: not within ${limit} ms`)
    await sleep(20)
  }
}
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
const GDK = { ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', PageUp: 'Page_Up', PageDown: 'Page_Down', Enter: 'Return' }
// 'Shift+Control+ArrowDown' as the window's key press.
async function press(chord) {
  const parts = chord.split('+')
  const name = parts.pop()
  const ok = await native({ do: 'key', key: GDK[name] ?? name, shift: parts.includes('Shift'), control: parts.includes('Control') })
  if (!ok) throw new Error(`no key ${chord}`)
  await sleep(30)
  await frames()
}

const LINES = [
  '',
  '第一行短',
  '第二行要长一些，写到这里还没有完，再多写几个字看看光标会落在哪里才对',
  '',
  '',
  '<strong>粗体起<br>粗体止</strong>一行',
  '<a href="https://example.com/">链接<br>跨行</a>后文',
  '短',
  '这一行写得非常非常长，长到一定会在编辑区里折成好几行才行：江水东流，日夜不停，岸上的人来来往往，船上的人起起落落，风从上游吹过来，带着雨的味道，吹过了一片又一片的田野和村庄。',
  '倒数第二行',
  '末行',
  '',
]
const HTML = `<p>${LINES.join('<br>')}</p>`
const ROWS = [
  ['down from the first, empty line, through every line', 0, Array(14).fill('ArrowDown')],
  ['up from the end to the start', 0, ['Control+End', ...Array(14).fill('ArrowUp')]],
  ['down keeping the column over short and empty lines', 20, Array(6).fill('ArrowDown')],
  ['down into and up out of a wrapped line', 60, ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp']],
  ['down and up across marks and a link', 45, ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowDown', 'ArrowDown']],
  ['Home and End on a line', 50, ['End', 'Home', 'ArrowDown', 'End']],
  ['End and Home on a wrapped line', 90, ['End', 'ArrowLeft', 'Home', 'ArrowRight']],
  ['word moves over line ends', 1, ['Control+ArrowRight', 'Control+ArrowRight', 'Control+ArrowRight', 'Control+ArrowLeft']],
  ['left and right over breaks and empty lines', 4, [...Array(5).fill('ArrowRight'), ...Array(3).fill('ArrowLeft')]],
  ['Shift with down and up', 5, ['Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowUp']],
  ['Shift with End and Home', 44, ['Shift+End', 'Shift+ArrowDown', 'Shift+Home']],
  ['Shift with word moves', 10, ['Shift+Control+ArrowRight', 'Shift+Control+ArrowRight', 'Shift+ArrowDown']],
  ['selection to the end', 40, ['Shift+Control+End']],
  ['selection to the start', 40, ['Shift+Control+Home']],
  ['page down to the end', 3, ['PageDown']],
]

async function pressIn(root, at, keys) {
  window.caretPlaces.place(document.querySelector(root), at)
  await sleep(50)
  await frames()
  for (const k of keys) await press(k)
  return window.caretPlaces.caretIn(document.querySelector(root))
}

async function openChapter(bookId, title, content, index) {
  const id = await bridge.invoke('create_chapter', { bookId, title, content, chapterIndex: index })
  location.hash = `#/writing/chapter/${bookId}/${id}`
  await until(
    () => document.querySelector('.chapter-edit .ink-editor-content')?.textContent.endsWith('尾') &&
      !document.querySelector('.chapter-edit .ink-editor[data-loading]'),
    title,
  )
  await sleep(300)
  return id
}

await until(() => bridge && document.querySelector('#app > *'), 'interface mounted')
localStorage.setItem('isAuthenticated', 'true')
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测试作家', avatar: '' }))
location.hash = '#/home'
await until(() => document.querySelector('nav[aria-label="主导航"]'), 'signed-in frame')
const bookId = await bridge.invoke('create_book', { title: '行之书', description: null, typeName: null })
const checks = []

await openChapter(bookId, '行', HTML.replace('末行', '末行尾'), 1)
window.caretPlaces.installBare(HTML.replace('末行', '末行尾'))
await frames()
// The view takes real keys only while it has the focus.
const box = document.querySelector('.chapter-edit .ProseMirror').getBoundingClientRect()
await native({ do: 'click', x: Math.round(box.left + 40), y: Math.round(box.top + 10) })
await sleep(200)
checks.push({
  name: 'each line with text ends in a block box',
  ok: document.querySelectorAll('.chapter-edit .ink-line-end').length === 10,
  ours: document.querySelectorAll('.chapter-edit .ink-line-end').length,
  bare: 10,
})
for (const [name, at, keys] of ROWS) {
  const ours = await pressIn('.chapter-edit .ProseMirror', at, keys)
  const bare = await pressIn('#bare', at, keys)
  checks.push({ name, ok: ours.anchor === bare.anchor && ours.head === bare.head, ours, bare })
}
document.querySelector('#bare').remove()

// Paragraphs of lines among other blocks: moves off a paragraph's edge and pages across blocks.
const blocksHtml = window.caretPlaces.blocksChapter.replace('末段', '末段尾')
await openChapter(bookId, '块间', blocksHtml, 4)
window.caretPlaces.installBare(blocksHtml)
await frames()
for (const [name, at, keys] of window.caretPlaces.blockRows) {
  const ours = await pressIn('.chapter-edit .ProseMirror', at, keys)
  const bare = await pressIn('#bare', at, keys)
  checks.push({ name, ok: ours.anchor === bare.anchor && ours.head === bare.head && bare.head !== at, ours, bare })
}
document.querySelector('#bare').remove()

// Many paragraphs, most far from the view: a selection from the middle to the end and its copy.
const COUNT = 400
const blocks = Array.from({ length: COUNT }, (_, i) => `<p>第${i + 1}段，写一些字。</p>`)
await openChapter(bookId, '远块', blocks.join('') + '<p>尾</p>', 2)
const copies = []
document.addEventListener('copy', (e) => copies.push(e.clipboardData.getData('text/plain')))
const root = document.querySelector('.chapter-edit .ProseMirror')
const middle = root.children[200].firstChild
root.focus()
getSelection().collapse(middle, 3)
await sleep(50)
await frames()
await press('Shift+Control+End')
await press('Control+c')
const lines = (copies.at(-1) ?? '').split(/\n+/)
checks.push({
  name: 'a selection from the middle to the end of many paragraphs copies every block',
  ok: lines[0] === '1段，写一些字。' && lines.at(-1) === '尾' && lines.length === COUNT - 200 + 1,
  ours: [lines[0], lines.at(-1), lines.length],
  bare: ['1段，写一些字。', '尾', COUNT - 200 + 1],
})
// A long chapter still coming in: a real click on line 10, then keys, taken at once; once the
// rest has come, the chapter saved is the one those keys make in the whole chapter.
const LONG = Array.from({ length: 20000 }, (_, i) => `第${String(i).padStart(5, '0')}行，写一些字`)
const longId = await bridge.invoke('create_chapter', { bookId, title: '来着', content: `<p>${LONG.join('<br>')}</p>`, chapterIndex: 3 })
location.hash = `#/writing/chapter/${bookId}/${longId}`
const editorText = () => document.querySelector('.chapter-edit .ink-editor-content')
await until(() => editorText()?.textContent.includes('第00010行'), 'a long chapter\'s first screen')
const loadingNow = () => Boolean(document.querySelector('.chapter-edit .ink-editor[data-loading]'))
const keysWhileLoading = []
const seeKey = () => keysWhileLoading.push(loadingNow())
document.addEventListener('keydown', seeKey, true)
const line10 = window.caretPlaces.textBox(editorText(), '第00010行')
const clickedWhileLoading = loadingNow()
await native({ do: 'click', x: Math.round(line10.x), y: Math.round(line10.y) })
for (const k of ['End', 'x', 'y', 'ArrowDown', 'z', 'Enter', 'w']) await press(k)
document.removeEventListener('keydown', seeKey, true)
// Then a composition through the hook's input method, most often while the rest still comes.
const composedWhileLoading = loadingNow()
await native({ do: 'compose', text: 'jiang' })
await sleep(30)
await native({ do: 'commit', text: '江' })
await until(() => !loadingNow(), 'the rest of the long chapter', 120000)
for (const button of document.querySelectorAll('.chapter-edit button')) if (button.textContent.trim() === '保存') button.click()
const typed = [...LONG]
typed[10] += 'xy'
typed[11] += 'z<br>w江'
const want = `<p>${typed.join('<br>')}</p>`
let saved = ''
for (let i = 0; i < 100 && saved !== want; i += 1) {
  await sleep(100)
  saved = (await bridge.invoke('get_chapter', { id: longId })).content
}
const differsAt = [...saved].findIndex((ch, i) => ch !== want[i])
checks.push({
  name: 'a click, keys and a composition near the top of a long chapter still coming in, saved as the same make it in the whole chapter',
  ok: clickedWhileLoading && keysWhileLoading[0] === true && saved === want,
  ours: { clickedWhileLoading, firstKeyWhileLoading: keysWhileLoading[0], composedWhileLoading, saved: saved === want ? 'as wanted' : saved.slice(Math.max(0, differsAt - 40), differsAt + 40) },
  bare: { clickedWhileLoading: true, firstKeyWhileLoading: true, saved: 'as wanted' },
})

// Composition over line boxes through an input method (the hook's own), its text typed letter
// by letter and then committed: where a writer composes in a chapter of lines, each saved as
// the text committed at the caret. Last: the hook's input method stays on the view.
const imRoot = () => document.querySelector('.chapter-edit .ProseMirror')
async function composeAt(at, text, keys) {
  window.caretPlaces.place(imRoot(), at)
  await sleep(50)
  await frames()
  for (const k of keys) await press(k)
  for (const preedit of ['j', 'ji', 'jiang']) {
    await native({ do: 'compose', text: preedit })
    await sleep(30)
    await frames()
  }
  const shown = imRoot().innerText.split('\n').filter(Boolean)
  await native({ do: 'commit', text })
  await sleep(50)
  await frames()
  return shown
}
async function savedAs(id, want) {
  for (const button of document.querySelectorAll('.chapter-edit button')) if (button.textContent.trim() === '保存') button.click()
  let saved = ''
  for (let i = 0; i < 50 && saved !== want; i += 1) {
    await sleep(100)
    saved = (await bridge.invoke('get_chapter', { id })).content
  }
  return saved
}
// [name, chapter, [place, committed text, keys pressed first]…, the chapter saved]
const COMPOSED = [
  ['at a line\'s start and in an empty line', '<p>首行<br>次行<br><br>尾</p>', [[3, '江'], [7, '风']], '<p>首行<br>江次行<br>风<br>尾</p>'],
  ['at a line\'s end', '<p>首行<br>次行<br>尾</p>', [[2, '江']], '<p>首行江<br>次行<br>尾</p>'],
  ['inside a line', '<p>首行<br>次行<br>尾</p>', [[4, '江']], '<p>首行<br>次江行<br>尾</p>'],
  ['at the chapter\'s end', '<p>首行<br>末尾</p>', [[5, '江']], '<p>首行<br>末尾江</p>'],
  ['on an empty last line', '<p>首行<br>尾<br></p>', [[5, '江']], '<p>首行<br>尾<br>江</p>'],
  ['on an empty first line', '<p><br>次行<br>尾</p>', [[0, '江']], '<p>江<br>次行<br>尾</p>'],
  ['on the first of two empty lines', '<p>首行<br><br><br>尾</p>', [[3, '江']], '<p>首行<br>江<br><br>尾</p>'],
  ['on the second of two empty lines', '<p>首行<br><br><br>尾</p>', [[4, '江']], '<p>首行<br><br>江<br>尾</p>'],
  ['in a paragraph without breaks', '<p>一段文字</p><p>尾</p>', [[2, '江']], '<p>一段江文字</p><p>尾</p>'],
  ['twice on one line', '<p>首行<br>次行<br>尾</p>', [[5, '江'], [6, '风']], '<p>首行<br>次行江风<br>尾</p>'],
  ['on a line Enter made at a line\'s end', '<p>首行<br>次行<br>尾</p>', [[2, '江', ['Enter']]], '<p>首行<br>江<br>次行<br>尾</p>'],
  ['on a line Enter made inside a line', '<p>首行<br>次行<br>尾</p>', [[1, '江', ['Enter']]], '<p>首<br>江行<br>次行<br>尾</p>'],
  ['over a selection across a line end', '<p>首行<br>次行<br>尾</p>', [[1, '江', ['Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight']]], '<p>首江行<br>尾</p>'],
  ['at the start of a bold line', '<p><strong>粗体起<br>粗体止</strong>尾</p>', [[4, '江']], '<p><strong>粗体起<br>江粗体止</strong>尾</p>'],
]
for (const [i, [name, html, steps, want]] of COMPOSED.entries()) {
  const id = await openChapter(bookId, `组字${i}`, html, 10 + i)
  const shown = []
  for (const [at, text, keys = []] of steps) shown.push(await composeAt(at, text, keys))
  const saved = await savedAs(id, want)
  const composing = shown.every((lines) => lines.some((line) => line.includes('jiang')))
  checks.push({ name: `composes ${name}`, ok: saved === want && composing, ours: { saved, shown }, bare: { saved: want } })
}

window.confirm = () => true
bridge.setUnsavedCheck?.(() => false)
return JSON.stringify({ checks })
