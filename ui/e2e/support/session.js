// The steps of a story that need no test runner: a browser on the built interface with a
// signed-in writer, a command through the page's bridge, and a move to another route. The
// benchmark of the interface (ui/bench) uses them outside Vitest.
import { openBrowser } from '../browser.js'

// Opens the interface at `path` (a fragment route such as '/books'). Signed in by default:
// the sign-in guard reads only the stored flag, so the writer is set up through it. With
// `clock` the page runs on Playwright's virtual clock from its first script on; `watch` is
// given the page before its first load (for listeners that must see everything).
export async function openApp(baseUrl, { signedIn = true, path = '/home', clock = false, watch } = {}) {
  const browser = await openBrowser(baseUrl)
  const page = await browser.newPage()
  if (clock) await page.clock.install()
  watch?.(page)
  // The writer is set up from a page of the same origin that is not the interface, so no
  // screen (the sign-in screen sends a signed-in writer home) sees it half done.
  await page.goto(new URL('/__e2e/bridge.js', baseUrl).href)
  await page.evaluate((signedIn) => {
    localStorage.clear()
    if (signedIn) {
      localStorage.setItem('isAuthenticated', 'true')
      localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测试作家', avatar: '' }))
    }
  }, signedIn)
  await page.goto(new URL(`/#${path}`, baseUrl).href)
  return { browser, page }
}

// Runs one command through the page's bridge (the real handler behind the rig). Resolves with
// the value; rejects with the handler's error text.
export async function invoke(page, cmd, args = {}) {
  const outcome = await page.evaluate(
    ([cmd, args]) =>
      window.__penlark.invoke(cmd, args).then(
        (value) => ({ value }),
        (error) => ({ error: String(error) }),
      ),
    [cmd, args],
  )
  if ('error' in outcome) throw new Error(outcome.error)
  return outcome.value
}

// Moves the interface to a route without a reload.
export async function goTo(page, path) {
  await routerReady(page)
  await page.evaluate((path) => {
    window.location.hash = `#${path}`
  }, path)
}

// Resolves once the router's first navigation is over: until then it does not hear a change
// of address. Waits on the page's own events, not its timers (a test may have stopped those).
function routerReady(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const root = document.querySelector('#app')
        const ready = () => root.__vue_app__.config.globalProperties.$router.isReady().then(resolve, resolve)
        if (!root || root.__vue_app__) return root ? ready() : resolve()
        new MutationObserver((_, observer) => {
          if (!root.__vue_app__) return
          observer.disconnect()
          ready()
        }).observe(root, { childList: true })
      }),
  )
}
