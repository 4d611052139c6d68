// Runs `run` once the page is idle, or after `timeout` ms at the latest: the engine's own idle
// callback where it has one; else (the window's engine has none) once a few frames in a row came
// at the display's pace, so that work put off until the page is idle never lands in the middle
// of a screen drawing its parts.
const QUIET = Object.freeze({ frames: 5, frameMs: 25 })

export function whenIdle(run, { timeout = Infinity } = {}, quiet = QUIET) {
  if (typeof window.requestIdleCallback === 'function') return window.requestIdleCallback(run, { timeout })
  const start = performance.now()
  let last = start
  let calm = 0
  const tick = (now) => {
    calm = now - last <= quiet.frameMs ? calm + 1 : 0
    last = now
    if (calm >= quiet.frames || now - start >= timeout) run()
    else requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
}
