// The two engines of the page benchmarks. runWindowPage runs the real window once: the program under Xvfb with its benchmark hook
// (PENLARK_BENCH) pointed at a page script, in user folders of its own and, where one can be
// made, a network namespace holding only loopback. `prepare(dataHome)` may fill the store's
// folder first; `page` is the page script's text, or a function that answers it once prepared;
// with `shots`, the hook's photographs go to that folder. Answers the page's answer (its "[bench] " line), parsed.
import { spawnSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

// The page's `input`: a real key, click, drag step or wheel step through the window's hook.
export const WINDOW_INPUT = `const GDK = { Enter: 'Return', Backspace: 'BackSpace' }
const input = async (r) => JSON.parse(await window.webkit.messageHandlers.penlarkBench.postMessage(
  JSON.stringify(r.do === 'key' ? { ...r, key: GDK[r.key] ?? r.key } : r)))\n`

export function runWindowPage(windowBin, page, { prepare = () => {}, shots = null, limitSeconds = 960 } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'penlark-window-'))
  try {
    for (const d of ['home', 'data', 'config', 'cache', 'runtime']) mkdirSync(join(root, d), { mode: 0o700 })
    prepare(join(root, 'data'))
    writeFileSync(join(root, 'page.js'), typeof page === 'function' ? page() : page)
    const env = {
      PATH: process.env.PATH,
      HOME: join(root, 'home'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_RUNTIME_DIR: join(root, 'runtime'),
      PENLARK_BENCH: join(root, 'page.js'),
      ...(shots ? { PENLARK_BENCH_SHOTS: shots } : {}),
    }
    const netns = process.getuid() === 0 ? ['unshare', '-n'] : ['unshare', '-rn']
    const own = spawnSync(netns[0], [...netns.slice(1), 'true']).status === 0
    const inside = own ? [...netns, 'sh', '-c', 'ip link set lo up && exec "$0"', windowBin] : [windowBin]
    const run = spawnSync('timeout', ['-k', '5', String(limitSeconds), 'xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', ...inside], {
      env,
      encoding: 'utf8',
      maxBuffer: 64 << 20,
    })
    const line = (run.stdout ?? '').split('\n').find((l) => l.startsWith('[bench] '))
    if (!line || line.startsWith('[bench] failed')) throw new Error(`the window's run failed: ${line ?? run.stderr?.slice(-2000)}`)
    return JSON.parse(line.slice(8))
  } finally {
    rmSync(root, { recursive: true, force: true })
  }
}

// The page's `input` in Chromium: the same requests, made by Playwright's real mouse and keys.
export async function exposePlaywrightInput(page) {
  await page.exposeFunction('__benchInput', async (r) => {
    if (r.do === 'key') await page.keyboard.press(r.key)
    else if (r.do === 'click') await page.mouse.click(r.x, r.y)
    else if (r.do === 'press') await page.mouse.move(r.x, r.y).then(() => page.mouse.down())
    else if (r.do === 'move') await page.mouse.move(r.x, r.y)
    else if (r.do === 'release') await page.mouse.move(r.x, r.y).then(() => page.mouse.up())
    else if (r.do === 'wheel') await page.mouse.move(r.x, r.y).then(() => page.mouse.wheel(0, r.dy))
    else return false
    return true
  })
  return 'const input = (r) => window.__benchInput(r)\n'
}
