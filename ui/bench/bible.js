// The story bible of a long web novel in both engines: the scale book of tools/scale_book (3,000
// chapters over two years, 800 characters with 1,185 aliases, 1,500 relationships, 2,000
// timeline events, 500 foreshadowing threads) written into the store before the program starts,
// then every story-bible screen and list opened by bench/bible_page.js in Chromium (Debian's,
// through the end-to-end rig) and in the real window (WebKitGTK, through its benchmark hook).
// The table prints, per screen, the ms until it is ready and its longest frame; for the graph,
// a zoom step (wheel and "+"), a pan of the canvas and a drag of a node, near and at the fit.
//
//   node ui/bench/bible.js [build/penlark_e2e_server] [build/penlark] [build/penlark_scale_book]
// PENLARK_BIBLE_ENGINES=webkit (or chromium) runs one engine; PENLARK_BIBLE_SHOTS=<folder> keeps
// the window's photographs of the graph there.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startServer } from '../e2e/server.js'
import { openApp } from '../e2e/support/session.js'
import { WINDOW_INPUT, exposePlaywrightInput, runWindowPage } from './engines.js'

const server = resolve(process.argv[2] ?? 'build/penlark_e2e_server')
const windowBin = resolve(process.argv[3] ?? 'build/penlark')
const scaleBook = resolve(process.argv[4] ?? 'build/penlark_scale_book')
const body = readFileSync(new URL('../../bench/bible_page.js', import.meta.url), 'utf8')
const SHOTS = process.env.PENLARK_BIBLE_SHOTS ? resolve(process.env.PENLARK_BIBLE_SHOTS) : null

// The scale book in the store under `dataHome`; answers its id.
function seed(dataHome) {
  mkdirSync(join(dataHome, 'pen_lark'), { recursive: true, mode: 0o700 })
  return Number(execFileSync(scaleBook, [join(dataHome, 'pen_lark', 'tamberly.db')], { encoding: 'utf8' }).trim())
}
// PENLARK_BIBLE_SCREENS (e.g. "characters,relationship graph") times those screens alone.
const SCREENS = process.env.PENLARK_BIBLE_SCREENS?.split(',') ?? null
const settings = (bookId, shots) => `const BIBLE_BENCH = ${JSON.stringify({ bookId, shots, screens: SCREENS })}\n`

async function chromium() {
  let bookId
  const { baseUrl, stop } = await startServer(server, { prepare: (data) => (bookId = seed(data)) })
  const { browser, page } = await openApp(baseUrl)
  try {
    await page.setViewportSize({ width: 1200, height: 800 })
    page.setDefaultTimeout(600000)
    page.on('console', (m) => m.text().startsWith('[bible]') && console.error(`  ${m.text()}`))
    const input = await exposePlaywrightInput(page)
    return JSON.parse(await page.evaluate(`(async () => { ${settings(bookId, false)} ${input}${body} })()`))
  } finally {
    await browser.close()
    await stop()
  }
}

function webkit() {
  let bookId
  // The page's text is made once the store is seeded and the book's id is known.
  const page = () => settings(bookId, SHOTS !== null) + WINDOW_INPUT + body
  if (SHOTS) mkdirSync(SHOTS, { recursive: true })
  return runWindowPage(windowBin, page, { prepare: (data) => (bookId = seed(data)), shots: SHOTS })
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const loadBefore = load()
const ENGINES = process.env.PENLARK_BIBLE_ENGINES ?? 'chromium,webkit'
const none = { engine: 'not run', rows: [], graph: null }
const results = {
  chromium: ENGINES.includes('chromium') ? await chromium() : none,
  webkit: ENGINES.includes('webkit') ? webkit() : none,
}

const ms = (x) => (Number.isFinite(x) ? Math.round(x).toLocaleString('en') : '–')
const pair = (c, w) => `${ms(c)} / ${ms(w)}`
const most = (xs) => (xs?.length ? Math.max(...xs) : NaN)
console.log(`load ${load()} (at the start ${loadBefore})`)
console.log(`Chromium: ${results.chromium.engine}`)
console.log(`WebKitGTK: ${results.webkit.engine}`)
const table = [['screen (Chromium / WebKitGTK)', 'ready ms', 'all parts in ms', 'longest frame ms', 'elements']]
const rows = results.chromium.rows.length ? results.chromium.rows : results.webkit.rows
for (const row of rows) {
  const c = results.chromium.rows.find((r) => r.name === row.name) ?? {}
  const w = results.webkit.rows.find((r) => r.name === row.name) ?? {}
  table.push([row.name, pair(c.ready, w.ready), pair(c.done, w.done), pair(c.longest, w.longest), pair(c.elements, w.elements)])
  for (const [engine, r] of [['Chromium', c], ['WebKitGTK', w]]) if (r.error) console.log(`${engine}, ${row.name}: ${r.error}`)
}
console.log(table.map((r) => `| ${r.join(' | ')} |`).join('\n'))

// The graph's moves: each step's ms to its painted frame, and the longest frame about it.
const steps = (list) => (list ?? []).map((s) => `${ms(s.step)}/${ms(s.longest)}`).join(' ')
const moves = [['graph move (step ms / longest frame ms)', 'Chromium', 'WebKitGTK']]
const cg = results.chromium.graph ?? {}
const wg = results.webkit.graph ?? {}
moves.push(['zoom in, wheel (3 steps)', steps(cg.wheel), steps(wg.wheel)])
moves.push(['zoom in, "+" (2 steps)', steps(cg.button), steps(wg.button)])
moves.push(['zoom out, wheel (5 steps)', steps(cg.out), steps(wg.out)])
moves.push(['pan the canvas, 20 moves: longest frame', ms(most(cg.pan)), ms(most(wg.pan))])
moves.push(['drag a node, 20 moves: longest frame', ms(most(cg.drag)), ms(most(wg.drag))])
moves.push(['at the fit: pan, 20 moves: longest frame', ms(most(cg.farPan)), ms(most(wg.farPan))])
moves.push(['at the fit: drag a node, 20 moves: longest frame', ms(most(cg.farDrag)), ms(most(wg.farDrag))])
console.log(moves.map((r) => `| ${r.join(' | ')} |`).join('\n'))
for (const [what, frames] of [['node drag', wg.drag], ['pan', wg.pan], ['node drag at the fit', wg.farDrag], ['pan at the fit', wg.farPan]])
  console.log(`frames of the ${what} in the window (ms): ${(frames ?? []).map(ms).join(' ')}`)
if (SHOTS && results.webkit.rows.length) console.log(`photographs of the graph in the window: ${SHOTS}/bible-graph-open.png, ${SHOTS}/bible-graph-zoomed-3.png`)
