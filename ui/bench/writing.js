// The writing screen's chapter in Debian's Chromium against the real command handler (the
// end-to-end rig): chapters of 10k, 200k and 1.4M characters, plain and as the editor's HTML,
// opened from the chapter list and continued chunk by chunk, beside the same text in a bare box
// of the page. The page half is bench/window_writing_page.js, which the real window's benchmark
// (bench/window_writing.cpp) runs too; each figure prints as ours / goal / ratio.
//
//   node ui/bench/writing.js [path/to/penlark_e2e_server]
// PENLARK_BENCH_WRITING_SIZES=10000,200000 picks the sizes.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { startServer } from '../e2e/server.js'
import { openApp } from '../e2e/support/session.js'
import { setScript } from '../e2e/support/service.js'
import { writingTable } from './writingTable.js'

const server = resolve(process.argv[2] ?? process.env.PENLARK_E2E_SERVER ?? 'build/penlark_e2e_server')
const sizes = (process.env.PENLARK_BENCH_WRITING_SIZES ?? '10000,200000,1400000').split(',').map(Number)
const page = readFileSync(new URL('../../bench/window_writing_page.js', import.meta.url), 'utf8')
const bench = { sizes, repeats: 3, chunks: 30, window: false }

const { baseUrl, stop } = await startServer(server)
let opened
try {
  // The continuation's request answers at once with nothing: the benchmark streams its own chunks.
  await setScript(baseUrl, { ChatWithDeepSeekStream: [{ prefix: '', chunks: [''] }] })
  opened = await openApp(baseUrl)
  opened.page.on('dialog', (dialog) => dialog.accept())
  // The continuation's request id, from the bridge's own socket.
  opened.page.on('websocket', (socket) =>
    socket.on('framesent', ({ payload }) => {
      try {
        const call = JSON.parse(JSON.parse(String(payload)).text)
        if (call.cmd === 'chat_with_deepseek_stream')
          opened.page.evaluate((id) => (window.__benchChatId = id), call.args.requestId).catch(() => {})
      } catch {
        // Another message.
      }
    }),
  )
  await opened.page.reload()
  const answer = await opened.page.evaluate(`(async () => { const BENCH = ${JSON.stringify(bench)};\n${page}\n})()`)
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
  console.log(`Chromium, load ${load}`)
  for (const line of writingTable(JSON.parse(answer))) console.log(line)
} finally {
  await opened?.browser.close()
  await stop()
}
