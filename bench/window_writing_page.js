// The page half of the writing screen's benchmark, the same in the real window (run by the
// window's benchmark hook, PENLARK_BENCH) and in Chromium (ui/bench/writing.js): the body of an
// async function after `const BENCH = { sizes, repeats, chunks, window }`. For each size, a
// plain chapter and the same text as the editor's HTML (a paragraph per line) are seeded
// through the bridge, then
//   - opened from the chapter list: the click to the frame in which the first screen is painted,
//     and the longest frame until the whole chapter is drawn;
//   - continued: a streamed chunk's event to the frame painted after it;
// and the same text in a bare box of the page (one text node, or the same HTML) measured alike.
// The answer is one JSON text of raw samples.
const bridge = window.__penlark
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(test, what, limit = 120000) {
  const t0 = performance.now()
  while (!test()) {
    if (performance.now() - t0 > limit) throw new Error(`${what}: not within ${limit} ms`)
    await sleep(10)
  }
}
// Resolves after the next frame has been painted (a message posted from the frame's callback
// runs after its paint), with the time then.
const painted = () =>
  new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => resolve(performance.now())
      channel.port2.postMessage(null)
    }),
  )

// Frames from now until stopped: the longest gap between two frames (or from the start to the
// first), which is the longest the page stood frozen.
function watchFrames() {
  const t0 = performance.now()
  let last = t0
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

// The chapter's text: CJK characters of the counted range with commas and full stops, lines of
// about 100 characters.
function chapterText(chars) {
  let seed = 20240601
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0)
  const lines = []
  let made = 0
  while (made < chars) {
    let line = ''
    for (let i = 0; i < 100 && made < chars; i += 1, made += 1) {
      const r = next() % 100
      line += r < 5 ? (r < 4 ? '，' : '。') : String.fromCharCode(0x4e00 + (next() % 20902))
    }
    lines.push(line)
  }
  return lines
}

// The continuation's request id, learnt from the command the screen sends. In the real window
// the command is answered here at once (no writing service runs in the benchmark); in Chromium
// the rig's socket is watched from outside (ui/bench/writing.js sets window.__benchChatId) and
// the command goes on to the rig's scripted service.
const chat = BENCH.window
  ? { id: null }
  : {
      get id() {
        return window.__benchChatId ?? null
      },
      set id(value) {
        window.__benchChatId = value
      },
    }
function watchChat() {
  if (!BENCH.window) return
  const handler = window.webkit.messageHandlers.penlark
  const post = handler.postMessage.bind(handler)
  handler.postMessage = (text) => {
    const at = typeof text === 'string' ? text.indexOf('{') : -1
    if (at >= 0) {
      try {
        const call = JSON.parse(text.slice(at))
        if (call.cmd === 'chat_with_deepseek_stream') {
          chat.id = call.args.requestId
          return Promise.resolve('{"ok":true,"value":null}')
        }
      } catch {
        // Not a command: passed on as it is.
      }
    }
    return post(text)
  }
}

const box = () => document.querySelector('[data-test="writing-text"]')
const firstLineShown = () => {
  const first = box()?.querySelector('.chapter-text__group')?.firstElementChild
  return first != null && first.getBoundingClientRect().height > 0
}
const wholeDrawn = () => box() !== null && box().querySelector('.chapter-text__waiting') === null

async function toList(bookId) {
  location.hash = `#/writing/chapters/${bookId}`
  await until(() => document.querySelector('.chapter-list article'), 'chapter list')
  await sleep(300)
}

async function goHome() {
  location.hash = '#/home'
  await until(() => location.hash === '#/home' && !box(), 'home')
  await sleep(300)
}

// From the click on the chapter's card: the first screen painted, the whole drawn, the longest frame.
async function timeOpen(bookId) {
  await goHome()
  await toList(bookId)
  const card = document.querySelector('.chapter-list article')
  const frames = watchFrames()
  const t0 = performance.now()
  card.click()
  await until(firstLineShown, 'first screen', 120000)
  const first = (await painted()) - t0
  await until(wholeDrawn, 'whole chapter', 120000)
  const whole = (await painted()) - t0
  await sleep(200)
  return { first, whole, longest: frames() }
}

// Chunks of a continuation, a line feed now and then.
const CHUNK = ['夜色渐浓，', '林舟拔剑。', '江风', '骤起，\n白霜', '立于船头。\n']
async function timeChunks() {
  const samples = []
  for (let i = 0; i < BENCH.chunks; i += 1) {
    const payload = JSON.stringify({ content: CHUNK[i % CHUNK.length], is_end: false, sequence: i + 1, source: 'writing', requestId: chat.id })
    await sleep(30)
    const t0 = performance.now()
    bridge.emit('deepseek-stream-chunk', payload)
    samples.push((await painted()) - t0)
  }
  return samples
}

async function startWriting() {
  chat.id = null
  ;[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '开始写作').click()
  await until(() => chat.id !== null, 'continuation sent')
  await until(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '开始写作' && !b.disabled), 'continuation answered')
}

// A bare box over the page, as wide as the screen's text and in its font: the same text as one
// text node, or the same HTML; its first paint, longest frame and a chunk added to its end.
async function timeBare(text, html) {
  const place = document.querySelector('.writing__content') ?? document.body
  const style = getComputedStyle(box() ?? place)
  const bare = document.createElement('div')
  const rect = place.getBoundingClientRect()
  Object.assign(bare.style, {
    position: 'fixed', left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px`,
    overflow: 'auto', background: 'white', zIndex: 10000, whiteSpace: 'pre-wrap',
    fontSize: style.fontSize, lineHeight: style.lineHeight, fontFamily: style.fontFamily,
  })
  const frames = watchFrames()
  const t0 = performance.now()
  if (html) bare.innerHTML = html
  else bare.textContent = text
  document.body.append(bare)
  const first = (await painted()) - t0
  await sleep(200)
  const longest = frames()
  const chunks = []
  for (let i = 0; i < BENCH.chunks; i += 1) {
    await sleep(30)
    const piece = CHUNK[i % CHUNK.length]
    const t1 = performance.now()
    if (html) bare.lastElementChild.append(piece)
    else bare.firstChild.appendData(piece)
    chunks.push((await painted()) - t1)
  }
  bare.remove()
  return { first, longest, chunks }
}

async function seed(size) {
  const bookId = await bridge.invoke('create_book', { title: `长章${size}`, description: null, typeName: null })
  const lines = chapterText(size)
  const plain = lines.join('\n')
  const html = lines.map((l) => `<p>${l}</p>`).join('')
  const create = (title, content) => bridge.invoke('create_chapter', { bookId, title, content, chapterIndex: 1 })
  const plainBook = bookId
  await create('长章', plain)
  const htmlBook = await bridge.invoke('create_book', { title: `长章${size}h`, description: null, typeName: null })
  await bridge.invoke('create_chapter', { bookId: htmlBook, title: '长章', content: html, chapterIndex: 1 })
  return { plainBook, htmlBook, plain, html }
}

await until(() => bridge && document.querySelector('#app > *'), 'interface mounted')
localStorage.setItem('isAuthenticated', 'true')
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测速作家', avatar: '' }))
location.hash = '#/home'
await until(() => document.querySelector('nav[aria-label="主导航"]'), 'signed-in frame')
await sleep(1000)
window.confirm = () => true
window.alert = () => {}
watchChat()
const out = { agent: navigator.userAgent, sizes: {} }
for (const size of BENCH.sizes) {
  const seeded = await seed(size)
  const result = {}
  for (const [form, bookId] of [['plain', seeded.plainBook], ['html', seeded.htmlBook]]) {
    const opens = []
    for (let i = 0; i < BENCH.repeats; i += 1) opens.push(await timeOpen(bookId))
    let chunks
    if (form === 'html') {
      // An editor chapter is continued in place, after its paragraphs.
      await startWriting()
      chunks = await timeChunks()
    } else {
      // The screen's own text: a continuation starts on an empty screen; the chapter's text comes
      // as the first chunk, then the timed ones.
      await startWriting()
      bridge.emit('deepseek-stream-chunk', JSON.stringify({ content: seeded.plain, is_end: false, sequence: 0, source: 'writing', requestId: chat.id }))
      await until(wholeDrawn, 'streamed text drawn')
      await sleep(300)
      chunks = await timeChunks()
    }
    const bare = await timeBare(seeded.plain, form === 'html' ? seeded.html : null)
    result[form] = { opens, chunks, bare }
    await goHome()
  }
  out.sizes[size] = result
}
bridge.setUnsavedCheck?.(() => false)
return JSON.stringify(out)
