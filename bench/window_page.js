// The page half of bench_window: run by the window's benchmark hook (PENLARK_BENCH) as the body
// of an async function in the real page, after `const BENCH = {...}` (the seeded ids) written by
// the benchmark. Real clicks and keys and the main process's memory come from the window
// through its handler "penlarkBench"; the answer is one JSON text of raw samples.
const bridge = window.__penlark
const native = async (request) =>
  JSON.parse(await window.webkit.messageHandlers.penlarkBench.postMessage(JSON.stringify(request)))
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(test, what, limit = 60000) {
  const t0 = performance.now()
  while (!test()) {
    if (performance.now() - t0 > limit) throw new Error(`${what}: not within ${limit} ms`)
    await sleep(20)
  }
}
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
const memory = async () => native({ do: 'memory' })
// Processor time so far of the main process and of the web processes, in ms.
async function processor() {
  const { main, children } = await native({ do: 'cpu' })
  const web = Object.entries(children).reduce((sum, [name, ms]) => sum + (name.startsWith('WebKitWebProces') ? ms : 0), 0)
  return { main, web }
}
const spent = (a, b) => ({ main: b.main - a.main, web: b.web - a.web })

// Milliseconds from the move to `path` until the frame in which `ready` first holds has been
// painted (checked once per frame; a message posted from the frame's callback runs after its
// paint). The same clock as the browser benchmark's.
function timeNavigation(path, ready) {
  return new Promise((done, fail) => {
    const t0 = performance.now()
    const limit = setTimeout(() => fail(new Error(`${path} was not ready in 180 s`)), 180000)
    const check = () => {
      if (!ready()) return requestAnimationFrame(check)
      const channel = new MessageChannel()
      channel.port1.onmessage = () => {
        clearTimeout(limit)
        done(performance.now() - t0)
      }
      channel.port2.postMessage(null)
    }
    location.hash = `#${path}`
    requestAnimationFrame(check)
  })
}

async function goHome() {
  location.hash = '#/home'
  await until(() => location.hash === '#/home' && !document.querySelector('.chapter-list, .chapter-edit'), 'home')
  await sleep(300)
}

const editorArea = () => document.querySelector('.chapter-edit .ink-editor-content')
const editorReady = () => {
  const area = editorArea()
  return (
    area !== null &&
    area.isContentEditable &&
    area.isConnected &&
    area.firstElementChild?.firstChild != null &&
    !document.querySelector('.chapter-edit__overlay')
  )
}
const chapterPath = (id, book = BENCH.bigBookId) => `/writing/chapter/${book}/${id}`

// The open's time, and the processor time the window's processes spent on it.
async function timeOpen(id) {
  await goHome()
  const before = await processor()
  const ms = await timeNavigation(chapterPath(id), editorReady)
  return { ms, cpu: spent(before, await processor()) }
}

// The nearest box that scrolls the editor's text.
function scrollerOf(node) {
  for (let el = node; el; el = el.parentElement) {
    const style = getComputedStyle(el)
    if (/(auto|scroll)/.test(style.overflowY) && el.scrollHeight > el.clientHeight) return el
  }
  return document.scrollingElement
}

// Times `keys` (GDK key names) from each keydown to the frame painted after it, with the caret
// already where they go: the samples and the processor time they took.
async function timePresses(keys) {
  const state = { armed: false, pending: null }
  const start = (e) => {
    if (!state.armed) return
    state.armed = false
    // The event's own time when it is on this clock (it counts the trip from the window).
    const now = performance.now()
    const t0 = e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 5000 ? e.timeStamp : now
    requestAnimationFrame(() => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => state.pending(performance.now() - t0)
      channel.port2.postMessage(null)
    })
  }
  document.addEventListener('keydown', start, true)
  const samples = []
  const started = await processor()
  try {
    for (const [i, key] of keys.entries()) {
      const timed = new Promise((resolve, reject) => {
        state.pending = resolve
        setTimeout(() => reject(new Error(`key ${key} got no keydown in 5 s`)), 5000)
      })
      state.armed = true
      await native({ do: 'key', key })
      samples.push(await timed)
      // A writer's pace: about eight keys a second, and now and then a pause.
      await sleep(i % 10 === 9 ? 800 : 120)
    }
  } finally {
    document.removeEventListener('keydown', start, true)
  }
  return { samples, cpu: spent(started, await processor()) }
}

// The same keys in a bare editable box over the page: what a key costs this web view at all.
async function timeBareKeys(keys) {
  await goHome()
  const box = document.createElement('div')
  box.contentEditable = 'true'
  box.style.cssText = 'position:fixed;left:100px;top:100px;width:400px;height:200px;z-index:9999;background:#fff;font-size:16px'
  box.textContent = '夜色渐浓。'
  document.body.append(box)
  await frame()
  await frame()
  await native({ do: 'click', x: 150, y: 120 })
  await until(() => document.activeElement === box, 'caret in the box', 5000)
  await sleep(1000)
  try {
    return await timePresses(keys)
  } finally {
    box.remove()
  }
}

// The longest task of the page in the 1.5 s after one more key, in ms: the work that waits for
// a pause in the typing (the chapter's text taken from the editor) holds a key pressed then.
async function longestTaskAfterKey() {
  let last = performance.now()
  let longest = 0
  let running = true
  const channel = new MessageChannel()
  channel.port1.onmessage = () => {
    const now = performance.now()
    longest = Math.max(longest, now - last)
    last = now
    if (running) setTimeout(() => channel.port2.postMessage(null), 2)
  }
  await native({ do: 'key', key: 'k' })
  last = performance.now()
  channel.port2.postMessage(null)
  await sleep(1500)
  running = false
  return longest
}

// Opens chapter `id` (of book `book`), scrolls to its middle, clicks there as the writer would
// and times `keys` there.
async function timeKeys(id, keys, book = BENCH.bigBookId) {
  await goHome()
  location.hash = `#${chapterPath(id, book)}`
  await until(editorReady, 'editor')
  // A long chapter comes into the editor in parts after it opens; the middle is the whole one's.
  await until(() => !document.querySelector('.chapter-edit .ink-editor[data-loading]'), 'the whole chapter')
  const area = editorArea()
  const scroller = scrollerOf(area)
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2
  await frame()
  await frame()
  await sleep(500)
  const box = area.getBoundingClientRect()
  const x = Math.round(box.left + Math.min(box.width / 2, 200))
  const y = Math.round((Math.max(box.top, 0) + Math.min(box.bottom, innerHeight)) / 2)
  await native({ do: 'click', x, y })
  await until(() => {
    const sel = getSelection()
    return document.activeElement === area && sel.focusNode && area.contains(sel.focusNode)
  }, 'caret in the editor', 5000)
  await sleep(1500)
  const length = area.textContent.length
  const { samples, cpu } = await timePresses(keys)
  const pause = await longestTaskAfterKey()
  // What the keys added (less the one before the pause), as a check that they reached the text.
  const typed = editorArea().textContent.length - length - 1
  // The typed text is not kept: the way out is agreed to without a question.
  window.confirm = () => true
  return { samples, typed, cpu, pause }
}

await until(() => bridge && document.querySelector('#app > *'), 'interface mounted')
localStorage.setItem('isAuthenticated', 'true')
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测速作家', avatar: '' }))
location.hash = '#/home'
await until(() => document.querySelector('nav[aria-label="主导航"]'), 'signed-in frame')
await sleep(2000)
const out = { webkit: navigator.userAgent }

// The main process at rest, then its peak while the whole book's list is opened and shown.
out.idle = await memory()
await native({ do: 'reset_peak' })
out.list = await timeNavigation(`/writing/chapters/${BENCH.bookId}`, () => {
  const count = document.querySelector('[data-test="chapter-count"]')
  const row = document.querySelector('.chapter-list article')
  return count?.textContent.trim() === `共 ${BENCH.chapters} 章` && row !== null && row.getBoundingClientRect().height > 0
})
await sleep(1500)
out.listOpen = await memory()
await goHome()
await sleep(1500)
out.afterList = await memory()

// The first chapter of the session, then the later opens of each stored form.
out.firstOpen = (await timeOpen(BENCH.plainId)).ms
out.open = { plain: [], lines: [], paragraphs: [] }
out.openCpu = { plain: [], lines: [], paragraphs: [] }
for (let i = 0; i < BENCH.repeats; i += 1) {
  for (const [form, id] of [['plain', BENCH.plainId], ['lines', BENCH.linesId], ['paragraphs', BENCH.paragraphsId]]) {
    const { ms, cpu } = await timeOpen(id)
    out.open[form].push(ms)
    out.openCpu[form].push(cpu)
  }
}

const keys = []
for (let i = 0; i < BENCH.keys; i += 1) {
  if (i % 10 === 9) keys.push('Return')
  else if (i % 10 === 4) keys.push('BackSpace')
  else keys.push('abcdefghij'[i % 10])
}
out.keys = { paragraphs: await timeKeys(BENCH.paragraphsId, keys), plain: await timeKeys(BENCH.plainId, keys) }
// For reference: the same keys in a chapter of 3,000 characters, and in a bare editable box.
out.keys.small = await timeKeys(1, keys, BENCH.bookId)
out.keys.bare = await timeBareKeys(keys)
await goHome()
out.end = await memory()
bridge.setUnsavedCheck(() => false)
return JSON.stringify(out)
