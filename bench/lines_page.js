// The page half of ui/bench/lines.js, the same in both engines: run as the body of an async function
// after `const LINES_BENCH = {...}` and `input` (a real key or click from outside the page:
// Playwright's in Chromium, the window's benchmark hook in WebKitGTK). For each form and size
// of a chapter of 100-character lines it opens the chapter in the chapter editor, times the
// open to its first painted screen, the longest task from then on with a first key at once,
// the same with the chapter left alone until it is whole, and keys in the middle of the
// chapter; then the same keys in a bare editable box holding the same HTML (the browser's
// floor), and in a bare box whose keys a script makes (the floor under any editor that keeps
// the chapter in the page); at the sizes named, the same in the AI edit screen. Before those,
// the open of the session's first chapter at once after the start. The answer is one
// JSON text of raw samples.
const bridge = window.__penlark
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(test, what, limit = 300000) {
  const t0 = performance.now()
  while (!test()) {
    if (performance.now() - t0 > limit) throw new Error(`${what}: not within ${limit} ms`)
    await sleep(20)
  }
}
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
// Resolves once the frame after now has been painted (a message posted from the frame's
// callback runs after its paint).
const painted = () =>
  new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => resolve(performance.now())
      channel.port2.postMessage(null)
    }),
  )

// The longest gap between two painted frames (or from the start to the first) until stopped:
// the longest the window stood frozen.
function watchFrames() {
  let last = performance.now()
  let longest = 0
  let on = true
  const tick = (now) => {
    longest = Math.max(longest, now - last)
    last = now
    if (on) requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
  return () => {
    on = false
    return Math.max(longest, performance.now() - last)
  }
}

// The longest gap between turns of the page's task queue while `watching` holds.
function watchTasks() {
  const state = { longest: 0, running: true }
  let last = performance.now()
  const channel = new MessageChannel()
  channel.port1.onmessage = () => {
    const now = performance.now()
    state.longest = Math.max(state.longest, now - last)
    last = now
    if (state.running) setTimeout(() => channel.port2.postMessage(null), 1)
  }
  channel.port2.postMessage(null)
  return () => {
    state.running = false
    return state.longest
  }
}

function text(chars) {
  let seed = 20261217
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0)
  const lines = []
  for (let made = 0; made < chars; made += 100) {
    let line = ''
    for (let i = 0; i < 100; i += 1) line += i % 20 === 19 ? '，' : String.fromCharCode(0x4e00 + (next() % 20000))
    lines.push(line)
  }
  return lines
}
const FORMS = {
  lines: (lines) => `<p>${lines.join('<br>')}</p>`,
  paragraphs: (lines) => lines.map((l) => `<p>${l}</p>`).join(''),
}

const keyNames = []
for (let i = 0; i < LINES_BENCH.keys; i += 1) keyNames.push(i % 10 === 9 ? 'Enter' : i % 10 === 4 ? 'Backspace' : 'abcdefghij'[i % 10])

// Times keys from each keydown to the frame painted after it, stopping early once `budget` ms
// have gone (a bare page of a very long paragraph takes seconds a key).
async function timePresses(budget) {
  const samples = []
  let pending = null
  const start = (e) => {
    const now = performance.now()
    const t0 = e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 5000 ? e.timeStamp : now
    painted().then((at) => pending?.(at - t0))
  }
  document.addEventListener('keydown', start, true)
  const t0 = performance.now()
  try {
    for (const [i, key] of keyNames.entries()) {
      const timed = new Promise((resolve) => (pending = resolve))
      await input({ do: 'key', key })
      samples.push(await timed)
      if (performance.now() - t0 > budget) break
      await sleep(i % 10 === 9 ? 800 : 120)
    }
  } finally {
    document.removeEventListener('keydown', start, true)
  }
  return samples
}

function scrollerOf(node) {
  for (let el = node; el; el = el.parentElement) {
    const style = getComputedStyle(el)
    if (/(auto|scroll)/.test(style.overflowY) && el.scrollHeight > el.clientHeight) return el
  }
  return document.scrollingElement
}

// A click in the middle of the shown part of `area`, after scrolling it to its middle.
async function clickMiddle(area) {
  const scroller = scrollerOf(area)
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2
  await frame()
  await frame()
  await sleep(300)
  const box = area.getBoundingClientRect()
  const x = Math.round(box.left + Math.min(box.width / 2, 200))
  const y = Math.round((Math.max(box.top, 0) + Math.min(box.bottom, innerHeight)) / 2)
  await input({ do: 'click', x, y })
  await until(() => area.contains(getSelection().focusNode), 'caret in the text', 20000)
  await sleep(800)
}

async function goHome() {
  window.confirm = () => true
  location.hash = '#/home'
  await until(() => !document.querySelector('.chapter-edit, .edit'), 'home')
  await sleep(300)
}

const editorArea = () => document.querySelector('.chapter-edit .ink-editor-content')
const firstScreen = () => {
  const area = editorArea()
  return area?.isContentEditable && area.firstElementChild?.firstChild != null && !document.querySelector('.chapter-edit__overlay')
}

// A click near the top of the text and a key at once: the key once the click's button is up
// (the window's hook can hand the key over between the press and the release, and a key while
// the button is down types nothing there).
async function clickAndKey(area) {
  const box = area.getBoundingClientRect()
  let up = false
  const seeUp = () => (up = true)
  document.addEventListener('mouseup', seeUp, { capture: true, once: true })
  await input({ do: 'click', x: Math.round(box.left + 40), y: Math.round(Math.max(box.top, 0) + 20) })
  await until(() => up, 'the click released', 5000)
  await input({ do: 'key', key: 'a' })
}

// The chapter opened and left alone until it is whole: when it is, and the longest task until
// then with the writer's first click and key after it.
async function oursLeftAlone(bookId, id) {
  await goHome()
  const stop = watchTasks()
  const t0 = performance.now()
  location.hash = `#/writing/chapter/${bookId}/${id}`
  await until(firstScreen, 'first screen')
  await until(() => !document.querySelector('.chapter-edit .ink-editor[data-loading]'), 'the whole chapter')
  const whole = performance.now() - t0
  await clickAndKey(editorArea())
  await sleep(1500)
  return { whole, longest: stop() }
}

async function ours(bookId, id, { typed = true } = {}) {
  await goHome()
  const stop = watchTasks()
  const t0 = performance.now()
  location.hash = `#/writing/chapter/${bookId}/${id}`
  await until(firstScreen, 'first screen')
  const open = (await painted()) - t0
  // The writer's first key at once, near the top of what is shown.
  await clickAndKey(editorArea())
  await until(() => !document.querySelector('.chapter-edit .ink-editor[data-loading]'), 'the whole chapter')
  await sleep(1500)
  const longest = stop()
  if (!typed) return { open, longest }
  await clickMiddle(editorArea())
  const keys = await timePresses(LINES_BENCH.budget)
  await goHome()
  return { open, longest, keys }
}

// The AI edit screen holds the same editor: the chapter handed to it as the writing screen hands
// it over (through the book store), opened and typed into in its middle.
async function aiScreen(chapter) {
  await goHome()
  const stores = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s
  stores.get('book').setPendingEditChapter(chapter)
  const t0 = performance.now()
  location.hash = '#/writing/edit'
  const area = () => document.querySelector('.edit .ink-editor-content')
  await until(() => area()?.isContentEditable && area().firstElementChild?.firstChild != null, 'the AI edit screen')
  const open = (await painted()) - t0
  await until(() => !document.querySelector('.edit .ink-editor[data-loading]'), 'the whole chapter')
  await clickMiddle(area())
  const keys = await timePresses(LINES_BENCH.budget)
  await goHome()
  return { open, keys }
}

// A real click in the middle of `element`.
async function clickOn(element) {
  const box = element.getBoundingClientRect()
  await input({ do: 'click', x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) })
}
const button = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label)

// The open of a chapter through a route a writer takes, from the first click (or the move to
// the address) until 2 s after the chapter is whole, the writer's first click and key at once
// after the first screen: the first screen painted, and the longest frame.
async function timeRoute(go, screen) {
  const area = () => document.querySelector(`${screen} .ink-editor-content`)
  const shown = () => area()?.isContentEditable && area().firstElementChild?.firstChild != null
  const frames = watchFrames()
  const t0 = performance.now()
  await go()
  await until(shown, `${screen} first screen`)
  const first = (await painted()) - t0
  await clickAndKey(area())
  await until(() => !document.querySelector(`${screen} .ink-editor[data-loading]`), 'the whole chapter')
  await sleep(2000)
  return { first, longest: frames() }
}

// From the chapter list: the chapter's card (the writing screen), then ✏️ 编辑 (the AI edit screen).
async function listRoute(bookId) {
  await goHome()
  location.hash = `#/writing/chapters/${bookId}`
  await until(() => document.querySelector('.chapter-card'), 'chapter list')
  await sleep(1000)
  const out = await timeRoute(async () => {
    await clickOn(document.querySelector('.chapter-card'))
    await until(() => button('✏️ 编辑') && document.querySelector('[data-test="writing-text"]'), 'the writing screen')
    await clickOn(button('✏️ 编辑'))
  }, '.edit')
  await goHome()
  return out
}

// The chapter editor by its address.
async function addressRoute(bookId, id) {
  await goHome()
  const out = await timeRoute(() => (location.hash = `#/writing/chapter/${bookId}/${id}`), '.chapter-edit')
  await goHome()
  return out
}

// Keys in the middle of a bare editable box holding `html`: `css` added to its style, `drawn`
// called before it is in the page, `laidOut` once it is laid out, before the click.
async function keysInBox(html, { css = '', drawn = () => {}, laidOut = () => {} } = {}) {
  await goHome()
  const box = document.createElement('div')
  box.contentEditable = 'true'
  box.spellcheck = false
  box.style.cssText = `position:fixed;inset:40px 200px;overflow:auto;z-index:9999;background:#fff;font-size:18px;line-height:1.8;padding:24px;${css}`
  box.innerHTML = html
  drawn(box)
  document.body.append(box)
  await painted()
  laidOut(box)
  try {
    await clickMiddle(box)
    return { keys: await timePresses(LINES_BENCH.budget) }
  } finally {
    box.remove()
  }
}

const bare = (html) => keysInBox(html)

// The floor under any editor that keeps the whole chapter in the page: the same HTML in a bare
// box whose keys a script makes with the least DOM work there is (the text node's own
// insertData or deleteData, a line break put in as the editor draws it, the caret collapsed
// after it; nothing else runs), the one paragraph's line breaks drawn as block boxes as the
// editor draws them. With `near`, all lines but that many on either side of the middle are
// first taken out of the page, a block as tall in their place: what a key would cost if the
// text far from the caret were not in the page at all.
const FLOOR_NEAR_LINES = 150
const FLOOR_CSS =
  'white-space:break-spaces;overflow-wrap:break-word;font-variant-ligatures:none;font-feature-settings:"liga" 0'
const lineEnd = () => Object.assign(document.createElement('span'), { style: 'display:block;height:0' })

const scriptedKeys = (form) => (e) => {
  const selection = getSelection()
  const node = selection.focusNode
  const at = selection.focusOffset
  if (node?.nodeType !== Node.TEXT_NODE) return
  e.preventDefault()
  if (e.key === 'Backspace') {
    if (at > 0) node.deleteData(at - 1, 1)
    selection.collapse(node, Math.max(0, at - 1))
  } else if (e.key === 'Enter') {
    const after = node.splitText(at)
    if (form === 'lines') node.after(lineEnd())
    else {
      const next = document.createElement('p')
      node.parentElement.after(next)
      next.append(after)
    }
    selection.collapse(after, 0)
  } else if (e.key.length === 1) {
    node.insertData(at, e.key)
    selection.collapse(node, at + 1)
  }
}

// Takes all but `near` lines either side of the middle of `box` out of the page.
function keepNearMiddle(box, form, near) {
  const para = box.firstElementChild
  const items = form === 'lines' ? [...para.childNodes] : [...box.children]
  const step = form === 'lines' ? 2 : 1
  const middle = Math.floor(items.length / step / 2) * step
  const cut = (from, to) => {
    if (from >= to) return
    const range = document.createRange()
    range.setStartBefore(items[from])
    range.setEndAfter(items[to - 1])
    const spacer = document.createElement(form === 'lines' ? 'span' : 'div')
    spacer.style.cssText = `display:block;height:${range.getBoundingClientRect().height}px`
    range.deleteContents()
    range.insertNode(spacer)
  }
  cut(middle + near * step, items.length)
  cut(0, Math.max(0, middle - near * step))
}

const scriptFloor = (html, form, { near } = {}) =>
  keysInBox(html, {
    css: FLOOR_CSS,
    drawn: (box) => {
      if (form === 'lines') for (const br of box.querySelectorAll('br')) br.replaceWith(lineEnd())
    },
    laidOut: (box) => {
      if (near) keepNearMiddle(box, form, near)
      box.addEventListener('keydown', scriptedKeys(form))
    },
  })

await until(() => bridge && document.querySelector('#app > *'), 'interface mounted')
localStorage.setItem('isAuthenticated', 'true')
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测速作家', avatar: '' }))
location.hash = '#/home'
await until(() => document.querySelector('nav[aria-label="主导航"]'), 'signed-in frame')
const bookId = await bridge.invoke('create_book', { title: '长章之书', description: null, typeName: null })
const out = { engine: navigator.userAgent, rows: [] }
// The first chapter of the session, opened at once after the start: before the warm-up has
// run. The table's chapters are opened once it has (`settle` ms later), as a writer on the way
// to a chapter through the book's screens meets them.
let index = 1
const firstId = await bridge.invoke('create_chapter', { bookId, title: '开场', content: FORMS.lines(text(10000)), chapterIndex: index })
out.first = await ours(bookId, firstId, { typed: false })
await bridge.invoke('delete_chapter', { id: firstId }).catch(() => {})
await sleep(LINES_BENCH.settle)
for (const size of LINES_BENCH.sizes)
  for (const form of LINES_BENCH.forms) {
    const html = FORMS[form](text(size))
    index += 1
    const id = await bridge.invoke('create_chapter', { bookId, title: `${form} ${size}`, content: html, chapterIndex: index })
    const row = { form, size, ours: await ours(bookId, id), alone: await oursLeftAlone(bookId, id), bare: await bare(html) }
    row.floor = { whole: await scriptFloor(html, form), near: await scriptFloor(html, form, { near: FLOOR_NEAR_LINES }) }
    if (LINES_BENCH.aiSizes.includes(size))
      row.ai = await aiScreen({ id, title: `${form} ${size}`, content: html, summary: '', chapter_index: index })
    if (LINES_BENCH.routeSizes.includes(size)) row.routes = { list: await listRoute(bookId), address: await addressRoute(bookId, id) }
    out.rows.push(row)
    await bridge.invoke('delete_chapter', { id }).catch(() => {})
  }
bridge.setUnsavedCheck?.(() => false)
return JSON.stringify(out)
