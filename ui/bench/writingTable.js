// The writing screen benchmark's table, from the page's raw samples (bench/window_writing_page.js),
// for Chromium (ui/bench/writing.js) and the real window (bench/window_writing.cpp, which runs
// this file on its answer: node ui/bench/writingTable.js <answer.json>).
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

// Goals by size: a chunk shown, the first screen painted, the longest frame of an open.
const GOALS = { 200000: { chunk: 16, first: 420, frame: 100 }, 1400000: { chunk: 33, first: 420, frame: 100 } }

function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b)
  const at = (s.length - 1) * q
  const lo = Math.floor(at)
  return s[lo] + (s[Math.ceil(at)] - s[lo]) * (at - lo)
}
const median = (xs) => quantile(xs, 0.5)
const ms = (x) => `${x.toFixed(1)} ms`
const cell = (ours, goal, strict) => {
  if (goal === undefined) return ms(ours)
  const met = strict ? ours < goal : ours <= goal
  return `${ms(ours)} / ${goal} (${(ours / goal).toFixed(2)}${met ? '' : ' MISSED'})`
}

export function writingTable(answer) {
  const lines = [
    `${answer.agent}`,
    '| size | form | chunk shown: median, p95, max (bare) | open: first screen (bare) | open: longest frame (bare) | whole drawn |',
    '|---|---|---|---|---|---|',
  ]
  for (const [size, forms] of Object.entries(answer.sizes)) {
    const goal = GOALS[size] ?? {}
    for (const [form, r] of Object.entries(forms)) {
      const first = median(r.opens.map((o) => o.first))
      const longest = median(r.opens.map((o) => o.longest))
      const whole = median(r.opens.map((o) => o.whole))
      lines.push(
        `| ${Number(size).toLocaleString('en-US')} | ${form} | ${cell(median(r.chunks), goal.chunk, true)}, ${ms(quantile(r.chunks, 0.95))}, ${ms(Math.max(...r.chunks))} (${ms(median(r.bare.chunks))}) ` +
          `| ${cell(first, goal.first)} (${ms(r.bare.first)}) | ${cell(longest, goal.frame)} (${ms(r.bare.longest)}) | ${ms(whole)} |`,
      )
    }
  }
  lines.push('medians of the opens (runs: ' + Object.values(answer.sizes)[0].plain.opens.length + ') and of the chunks; bare: the same text in one text node / the same HTML in a bare box, same run')
  return lines
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const line of writingTable(JSON.parse(readFileSync(process.argv[2], 'utf8')))) console.log(line)
}
