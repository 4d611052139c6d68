import { afterEach, describe, expect, it, vi } from 'vitest'
import { whenIdle } from '../utils/whenIdle'

// Frames come when the test says, each at the time it gives.
let frames = []
function stubFrames() {
  frames = []
  vi.stubGlobal('requestIdleCallback', undefined)
  vi.stubGlobal('requestAnimationFrame', (fn) => frames.push(fn))
  vi.spyOn(performance, 'now').mockReturnValue(0)
}
// Runs one frame at `at` ms (every callback asked for by then).
function frameAt(at) {
  const due = frames
  frames = []
  for (const fn of due) fn(at)
}
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('work put off until the page is idle, where the engine has no idle callback', () => {
  it.each([
    ['five calm frames in a row', [16, 32, 48, 64, 80], 80],
    ['five calm frames after a long one, counted anew', [16, 32, 150, 166, 182, 198, 214, 230], 230],
    ['frames just at the pace allowed', [25, 50, 75, 100, 125], 125],
  ])('runs after %s', (_name, times, runsAt) => {
    stubFrames()
    const run = vi.fn()
    whenIdle(run, {}, { frames: 5, frameMs: 25 })
    for (const at of times) {
      expect(run).not.toHaveBeenCalled()
      frameAt(at)
      if (at === runsAt) expect(run).toHaveBeenCalledTimes(1)
    }
    frameAt(times.at(-1) + 16)
    expect(run).toHaveBeenCalledTimes(1)
  })

  it('waits while frames come slower than the pace, one more ms too', () => {
    stubFrames()
    const run = vi.fn()
    whenIdle(run, {}, { frames: 5, frameMs: 25 })
    for (let at = 26; at <= 26 * 20; at += 26) frameAt(at)
    expect(run).not.toHaveBeenCalled()
  })

  it('runs at the time-out however busy the page is', () => {
    stubFrames()
    const run = vi.fn()
    whenIdle(run, { timeout: 1000 }, { frames: 5, frameMs: 25 })
    for (let at = 200; at < 1000; at += 200) frameAt(at)
    expect(run).not.toHaveBeenCalled()
    frameAt(1000)
    expect(run).toHaveBeenCalledTimes(1)
  })

  it('leaves it to the engine where it has an idle callback', () => {
    const idle = vi.fn()
    vi.stubGlobal('requestIdleCallback', idle)
    const run = () => {}
    whenIdle(run, { timeout: 10000 })
    expect(idle).toHaveBeenCalledWith(run, { timeout: 10000 })
  })
})
