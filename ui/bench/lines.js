// A long chapter's keys and open in both engines, ours beside the browser's floor: chapters of
// 100-character lines of 10k, 50k, 200k and 1.4M characters, each as one paragraph of line
// breaks and as a paragraph per line, opened in the chapter editor and typed into in its
// middle, then typed into as a bare editable box of the same HTML. Chromium (Debian's, through
// the end-to-end rig) and the real window (WebKitGTK, through its benchmark hook) run the same
// page script (bench/lines_page.js); the table prints key median / p95, the open to its first
// screens painted, and the longest task from the open on with a first key pressed at once (and
// with the chapter left alone until it is whole, then a first key); then the floor under any
// editor that keeps the chapter in the page (keys a script makes with the least DOM work, with
// the chapter all in the page and with all but the lines about the caret out of it), and ours
// beside that box of the chapter's own shape (a block per line, or a <p> per line) with the
// ratio; the AI edit screen's keys and open follow at 200k characters, and at 1.4M the open
// through the screens a writer uses (the chapter list into the AI edit screen, the chapter
// editor by its address).
//
//   node ui/bench/lines.js [build/penlark_e2e_server] [build/penlark]
// PENLARK_LINES_SIZES (e.g. "10000,50000"), PENLARK_LINES_FORMS ("lines", "paragraphs"),
// PENLARK_LINES_AI_SIZES, PENLARK_LINES_ROUTE_SIZES, PENLARK_LINES_KEYS and PENLARK_LINES_SETTLE
// choose others.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { startServer } from '../e2e/server.js'
import { openApp } from '../e2e/support/session.js'
import { WINDOW_INPUT, runWindowPage } from './engines.js'

const server = resolve(process.argv[2] ?? 'build/penlark_e2e_server')
const windowBin = resolve(process.argv[3] ?? 'build/penlark')
const SIZES = (process.env.PENLARK_LINES_SIZES ?? '10000,50000,200000,1400000').split(',').map(Number)
const KEYS = Number(process.env.PENLARK_LINES_KEYS ?? 40)
// A cell stops taking keys after this long (a bare page of 1.4M characters takes seconds a key).
const BUDGET_MS = 25000
const body = readFileSync(new URL('../../bench/lines_page.js', import.meta.url), 'utf8')
// The AI edit screen is timed at these sizes only.
const AI_SIZES = (process.env.PENLARK_LINES_AI_SIZES ?? '200000').split(',').map(Number)
// The opens through the writer's routes are timed at these sizes only.
const ROUTE_SIZES = (process.env.PENLARK_LINES_ROUTE_SIZES ?? '1400000').split(',').map(Number)
const FORMS = (process.env.PENLARK_LINES_FORMS ?? 'lines,paragraphs').split(',')
// The table's chapters are opened this long after the start (the warm-up has run by then); the
// session's first chapter is timed apart, at once after the start.
const SETTLE_MS = Number(process.env.PENLARK_LINES_SETTLE ?? 10000)
const settings = (sizes) =>
  `const LINES_BENCH = ${JSON.stringify({ sizes, forms: FORMS, keys: KEYS, budget: BUDGET_MS, aiSizes: AI_SIZES, routeSizes: ROUTE_SIZES, settle: SETTLE_MS })}\n`

async function chromium() {
  const { baseUrl, stop } = await startServer(server)
  const { browser, page } = await openApp(baseUrl)
  try {
    await page.setViewportSize({ width: 1200, height: 800 })
    page.on('dialog', (d) => d.accept())
    page.setDefaultTimeout(600000)
    await page.exposeFunction('__benchInput', async (r) => {
      if (r.do === 'key') await page.keyboard.press(r.key)
      else if (r.do === 'click') await page.mouse.click(r.x, r.y)
      return true
    })
    const script = `(async () => { ${settings(SIZES)} const input = (r) => window.__benchInput(r)\n${body} })()`
    return JSON.parse(await page.evaluate(script))
  } finally {
    await browser.close()
    await stop()
  }
}

// One run of the real window on `sizes`, in a network namespace and user folders of its own.
function webkitRun(sizes) {
  return runWindowPage(windowBin, settings(sizes) + WINDOW_INPUT + body)
}

// The window's hook ends a run after 15 minutes: the longest chapter runs on its own.
function webkit() {
  const small = SIZES.filter((s) => s < 1_000_000)
  const big = SIZES.filter((s) => s >= 1_000_000)
  const runs = [small, ...big.map((s) => [s])].filter((s) => s.length).map(webkitRun)
  return { engine: runs[0]?.engine, first: runs[0]?.first, rows: runs.flatMap((r) => r.rows) }
}

const quantile = (xs, q) => {
  if (!xs.length) return NaN
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.min(s.length - 1, Math.floor(q * s.length))]
}
const ms = (x) => (Number.isFinite(x) ? Math.round(x).toLocaleString('en') : '–')
const keys = (xs) => `${ms(quantile(xs, 0.5))} / ${ms(quantile(xs, 0.95))}${xs.length < KEYS ? ` (${xs.length} keys)` : ''}`

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const loadBefore = load()
// PENLARK_LINES_ENGINES=webkit (or chromium) runs one engine only.
const ENGINES = process.env.PENLARK_LINES_ENGINES ?? 'chromium,webkit'
const none = { engine: 'not run', rows: [] }
const results = {
  chromium: ENGINES.includes('chromium') ? await chromium() : none,
  webkit: ENGINES.includes('webkit') ? webkit() : none,
}
console.log(`load ${load()} (at the start ${loadBefore})`)
console.log(`Chromium: ${results.chromium.engine}`)
console.log(`WebKitGTK: ${results.webkit.engine}`)
const FORM = { lines: 'one paragraph', paragraphs: '<p> per line' }
const head = ['form, characters', 'Chromium bare key', 'Chromium ours key', 'WebKitGTK bare key', 'WebKitGTK ours key',
  'open (Chr / WK)', 'longest task (Chr / WK)', 'left alone: whole at / longest task (Chr; WK)']
const table = [head]
const empty = { ours: { keys: [] }, bare: { keys: [] } }
const rows = results.chromium.rows.length ? results.chromium.rows : results.webkit.rows
for (const [i, row] of rows.entries()) {
  const c = results.chromium.rows[i] ?? { ...empty, form: row.form, size: row.size }
  const w = results.webkit.rows[i] ?? empty
  table.push([
    `${FORM[c.form]}, ${c.size.toLocaleString('en')}`,
    keys(c.bare.keys),
    keys(c.ours.keys),
    keys(w.bare.keys),
    keys(w.ours.keys),
    `${ms(c.ours.open)} / ${ms(w.ours.open)}`,
    `${ms(c.ours.longest)} / ${ms(w.ours.longest)}`,
    `${ms(c.alone?.whole)} / ${ms(c.alone?.longest)}; ${ms(w.alone?.whole)} / ${ms(w.alone?.longest)}`,
  ])
}
console.log(table.map((r) => `| ${r.join(' | ')} |`).join('\n'))
console.log('\nThe floor under any editor that keeps the chapter in the page: a bare box of the same HTML whose keys a')
console.log('script makes with the least DOM work (insertData or deleteData and a caret collapse), key median / p95, ms;')
console.log('beside it the same with all but 300 lines about the caret taken out of the page:')
const floorHead = ['form, characters', 'Chromium, all in the page', 'Chromium, 300 lines in it', 'WebKitGTK, all in the page', 'WebKitGTK, 300 lines in it']
const floorRows = [floorHead]
for (const [i, row] of rows.entries()) {
  const c = results.chromium.rows[i]?.floor
  const w = results.webkit.rows[i]?.floor
  const cell = (f) => (f ? keys(f.keys) : '–')
  floorRows.push([`${FORM[row.form]}, ${row.size.toLocaleString('en')}`, cell(c?.whole), cell(c?.near), cell(w?.whole), cell(w?.near)])
}
console.log(floorRows.map((r) => `| ${r.join(' | ')} |`).join('\n'))
console.log('\nOurs beside the bare box of the same shape (the floor above, all in the page), key median ms and ratio:')
const ratioRows = [['form, characters', 'Chromium box / ours', 'ratio', 'WebKitGTK box / ours', 'ratio']]
const median = (xs) => quantile(xs ?? [], 0.5)
const ratio = (ours, box) => (Number.isFinite(ours / box) ? `${(ours / box).toFixed(2)}×` : '–')
for (const [i, row] of rows.entries()) {
  const cells = [results.chromium.rows[i], results.webkit.rows[i]].flatMap((r) => {
    const box = median(r?.floor?.whole.keys)
    const ours = median(r?.ours.keys)
    return [`${ms(box)} / ${ms(ours)}`, ratio(ours, box)]
  })
  ratioRows.push([`${FORM[row.form]}, ${row.size.toLocaleString('en')}`, ...cells])
}
console.log(ratioRows.map((r) => `| ${r.join(' | ')} |`).join('\n'))
console.log('\nThe AI edit screen (the same editor), key median / p95 and open, ms:')
for (const [i, c] of results.chromium.rows.entries()) {
  const w = results.webkit.rows[i]
  if (c.ai)
    console.log(`| ${FORM[c.form]}, ${c.size.toLocaleString('en')} | Chromium ${keys(c.ai.keys)}, open ${ms(c.ai.open)} | WebKitGTK ${w?.ai ? `${keys(w.ai.keys)}, open ${ms(w.ai.open)}` : '–'} |`)
}
console.log('\nOpened through the writer\'s routes, a first click and key at once: first screen / longest frame until 2 s after the chapter is whole, ms:')
const routeRows = [['form, characters', 'chapter list → ✏️ 编辑 (Chr)', '(WK)', 'chapter editor by address (Chr)', '(WK)']]
for (const [i, row] of rows.entries()) {
  const c = results.chromium.rows[i]?.routes
  const w = results.webkit.rows[i]?.routes
  if (!c && !w) continue
  const cell = (r) => (r ? `${ms(r.first)} / ${ms(r.longest)}` : '–')
  routeRows.push([`${FORM[row.form]}, ${row.size.toLocaleString('en')}`, cell(c?.list), cell(w?.list), cell(c?.address), cell(w?.address)])
}
console.log(routeRows.map((r) => `| ${r.join(' | ')} |`).join('\n'))
const { first: cf } = results.chromium
const { first: wf } = results.webkit
console.log(`\nThe session's first chapter (10,000 characters, one paragraph) opened at once after the start: open ${ms(cf?.open)} / ${ms(wf?.open)}, longest task ${ms(cf?.longest)} / ${ms(wf?.longest)} (Chr / WK); the table's chapters from ${ms(SETTLE_MS)} ms after the start`)
console.log('keys: median / p95 ms, keydown to the next painted frame; open: ms to the first screens painted;')
console.log('longest task: ms, from the open until 1.5 s after the whole chapter is in, a click and a key at once')
console.log('left alone: ms from the open until the whole chapter is in, and the longest task until 1.5 s after a click and a key then')
