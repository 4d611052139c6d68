// The page half of ui/bench/bible.js, the same in both engines: run as the body of an async
// function after `const BIBLE_BENCH = { bookId, shots }` and `input` (a real click, drag step or
// wheel step from outside the page: Playwright's in Chromium, the window's benchmark hook in
// WebKitGTK). The book is the scale book of tools/scale_book. Each story-bible screen and list
// is opened from the home screen and timed to the frame in which it is ready; the longest frame
// is the longest gap between two frames from the move until the screen has settled (all its
// parts in and a second more). On the relationship graph it then times zoom steps (the wheel and
// the "+" button), a pan of the canvas and a drag of a node, each as the frames it took. With
// `shots`, the graph is photographed after its open and after three zoom steps. The answer is
// one JSON text.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(test, what, limit = 120000) {
  const t0 = performance.now()
  while (!test()) {
    if (performance.now() - t0 > limit) throw new Error(`${what}: not within ${limit} ms`)
    await sleep(20)
  }
}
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

// Every frame from now until stop(): the gaps between them. The frame asked for last is called
// off, or it would add to the list, after it was handed over, a gap holding whatever ran next.
function watchFrames() {
  const gaps = []
  let last = performance.now()
  let asked = 0
  const tick = (now) => {
    gaps.push(now - last)
    last = now
    asked = requestAnimationFrame(tick)
  }
  asked = requestAnimationFrame(tick)
  return {
    stop() {
      cancelAnimationFrame(asked)
      gaps.push(performance.now() - last)
      return gaps
    },
  }
}
const longest = (gaps) => Math.max(0, ...gaps)

const pinia = () => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
const loading = () => document.querySelector('.loading-state, .chapter-list__loading') !== null

async function goHome() {
  location.hash = '#/home'
  await until(() => location.hash === '#/home' && document.querySelector('.character-system, .relationships-view, .shelf, .chapter-list') === null, 'home')
  await sleep(400)
}

// Moves to `path`; answers the ms to the painted frame in which `ready` first holds (checked
// once a frame), the ms to the one in which `done` first holds, and the longest frame from the
// move until a second after that.
async function timeScreen(path, ready, done = ready) {
  await goHome()
  const frames = watchFrames()
  const t0 = performance.now()
  const at = { ready: null, done: null }
  await new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error(`${path} was not ready in 300 s`)), 300000)
    const check = () => {
      for (const [key, test] of [['ready', ready], ['done', done]]) {
        if (at[key] !== null || !test()) continue
        at[key] = -1
        const channel = new MessageChannel()
        channel.port1.onmessage = () => {
          at[key] = performance.now() - t0
          if (at.ready > 0 && at.done > 0) {
            clearTimeout(limit)
            resolve()
          }
        }
        channel.port2.postMessage(null)
      }
      if (at.ready === null || at.done === null) requestAnimationFrame(check)
    }
    location.hash = `#${path}`
    requestAnimationFrame(check)
  })
  await sleep(1000)
  return { ready: at.ready, done: at.done, longest: longest(frames.stop()), elements: document.querySelectorAll('#app *').length }
}

const count = (selector) => document.querySelectorAll(selector).length
const graphPane = () => document.querySelector('.vue-flow')
const graphDrawn = () => count('.vue-flow__node') > 0 && count('.relationship-edge') > 0 && !loading()
const graphDone = () => graphDrawn() && document.querySelector('[data-graph-drawing]') === null
const viewport = () => document.querySelector('.vue-flow__transformationpane')?.style.transform ?? ''

// A point of the graph's pane that is bare canvas (no node, edge, label or control on it).
function bareCanvasPoint() {
  const box = graphPane().getBoundingClientRect()
  for (let y = box.top + 40; y < box.bottom - 40; y += 23) {
    for (let x = box.left + 40; x < box.right - 240; x += 29) {
      const hit = document.elementFromPoint(x, y)
      if (hit && hit.closest('.vue-flow__pane') && !hit.closest('.vue-flow__node, .vue-flow__edge, .relationship-edge__label, .vue-flow__controls, .vue-flow__minimap')) return { x, y }
    }
  }
  throw new Error('no bare canvas in view')
}

// A point on a node (the one on top there), away from the controls and the mini-map.
function nodeInView() {
  const box = graphPane().getBoundingClientRect()
  for (let y = box.top + 80; y < box.bottom - 180; y += 17) {
    for (let x = box.left + 80; x < box.right - 260; x += 19) {
      if (document.elementFromPoint(x, y)?.closest('.vue-flow__node')) return { x, y }
    }
  }
  throw new Error('no node in view')
}

// One input, timed to the painted frame after the viewport (or, for a drag, anything) changed:
// and the frames until the graph has settled 600 ms later.
async function timeStep(request, changed = () => true) {
  const before = viewport()
  const frames = watchFrames()
  const t0 = performance.now()
  await input(request)
  await until(() => changed(before), `${request.do} took effect`, 20000)
  const step = (await painted()) - t0
  await sleep(600)
  return { step, longest: longest(frames.stop()) }
}
const moved = (before) => viewport() !== before

// A drag from `from` by (dx, dy) in `steps` moves, one a frame: the gap of every frame it took.
async function timeDrag(from, dx, dy, steps = 20) {
  await input({ do: 'press', x: from.x, y: from.y })
  await painted()
  const frames = watchFrames()
  for (let i = 1; i <= steps; i += 1) {
    await input({ do: 'move', x: from.x + (dx * i) / steps, y: from.y + (dy * i) / steps })
    await painted()
  }
  await input({ do: 'release', x: from.x + dx, y: from.y + dy })
  await painted()
  await sleep(600)
  return frames.stop()
}

async function shoot(name) {
  if (BIBLE_BENCH.shots) await input({ do: 'snapshot', name })
}

async function graphMoves() {
  await sleep(1500)
  await shoot('bible-graph-open')
  const box = graphPane().getBoundingClientRect()
  const centre = { x: box.left + box.width / 2, y: box.top + box.height / 2 }
  const wheel = []
  for (let i = 0; i < 3; i += 1) wheel.push(await timeStep({ do: 'wheel', x: centre.x, y: centre.y, dy: -100 }, moved))
  await shoot('bible-graph-zoomed-3')
  const plus = document.querySelector('.vue-flow__controls-zoomin').getBoundingClientRect()
  const button = []
  for (let i = 0; i < 2; i += 1) button.push(await timeStep({ do: 'click', x: plus.left + plus.width / 2, y: plus.top + plus.height / 2 }, moved))
  const out = []
  for (let i = 0; i < 5; i += 1) out.push(await timeStep({ do: 'wheel', x: centre.x, y: centre.y, dy: 100 }, moved))
  const pan = await timeDrag(bareCanvasPoint(), 240, 120)
  const drag = await timeDrag(nodeInView(), 160, 90)
  // From afar: the whole cast fitted in view, where no label can be read.
  const fit = document.querySelector('.vue-flow__controls-fitview').getBoundingClientRect()
  await input({ do: 'click', x: fit.left + fit.width / 2, y: fit.top + fit.height / 2 })
  await sleep(1500)
  const farPan = await timeDrag(bareCanvasPoint(), 240, 120)
  const farDrag = await timeDrag(nodeInView(), 160, 90)
  return { wheel, button, out, pan, drag, farPan, farDrag }
}

const SCREENS = [
  ['book list', '/books', () => count('.shelf__grid > *') > 0],
  ['chapter list', `/writing/chapters/${BIBLE_BENCH.bookId}`, () => /共 \d+ 章/.test(document.querySelector('[data-test="chapter-count"]')?.textContent ?? '') && count('.chapter-list__grid > *') > 0],
  ['characters', '/writing/characters', () => count('.character-card') > 0, () => count('.character-card') > 0 && document.querySelector('[data-cards-coming]') === null],
  ['relationship graph', '/analysis/relationships', graphDrawn, graphDone],
  ['worldview', '/writing/worldview', () => !loading() && count('.world-view article, .worldview-card') > 0, () => !loading() && count('.world-view article, .worldview-card') > 0 && document.querySelector('[data-cards-coming]') === null],
  ['foreshadowing', '/writing/foreshadowing', () => !loading() && count('.foreshadowing-view__list > *') > 0],
  ['timeline', '/analysis/timeline', () => !loading() && count('.timeline-view__column > *') > 0],
  ['statistics', '/analysis/statistics', () => count('[data-chart="word-count-trend"] svg path') > 0 && count('.frequency__row, .frequency__empty') > 0 && count('.overview__tile') > 0],
]

await until(() => window.__penlark && document.querySelector('#app > *'), 'interface mounted')
// Signed in as the window's other benchmarks are; the shelf makes the book store.
localStorage.setItem('isAuthenticated', 'true')
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测速作家', avatar: '' }))
location.hash = '#/books'
await until(() => pinia()._s.get('book'), 'the book store')
const book = await window.__penlark.invoke('get_book', { id: BIBLE_BENCH.bookId })
pinia()._s.get('book').setCurrentBook(book)
const rows = []
let graph = null
// A screen that fails is noted in its row, and the others still run.
for (const [name, path, ready, done] of SCREENS.filter(([name]) => !BIBLE_BENCH.screens || BIBLE_BENCH.screens.includes(name))) {
  let row
  try {
    row = { name, ...(await timeScreen(path, ready, done)) }
    if (name === 'relationship graph') graph = await graphMoves()
  } catch (error) {
    row = { name, ...row, error: String(error) }
  }
  console.info(`[bible] ${JSON.stringify(row)}`)
  rows.push(row)
}
return JSON.stringify({ engine: navigator.userAgent, rows, graph, nodes: null })
