// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { useLoading } from '../composables/useLoading'

// A task that waits until the test lets it end, with an answer or a failure.
function held() {
  let finish
  const done = new Promise((resolve, reject) => (finish = { resolve, reject }))
  return { task: () => done, ...finish }
}

describe('useLoading', () => {
  it('turns loading on for the run and leaves error as the run ended', async () => {
    const failure = new Error('磁盘已满')
    for (const [name, options, end, fail, loadingAfter, errorAfter] of [
      ['good run', {}, (h) => h.resolve(), (e) => String(e), false, null],
      ['failed run shows the text', {}, (h) => h.reject(failure), (e) => `加载失败: ${e.message}`, false, '加载失败: 磁盘已满'],
      ['failed run shown as a flag', { error: false }, (h) => h.reject(failure), () => true, false, true],
      ['failure only logged', { error: '' }, (h) => h.reject(failure), () => undefined, false, ''],
      ['failure with no handler', {}, (h) => h.reject(failure), undefined, false, null],
      ['starts loading before the first run', { loading: true }, (h) => h.resolve(), undefined, false, null],
    ]) {
      const state = useLoading(options)
      expect(state.loading.value, name).toBe(options.loading ?? false)
      const h = held()
      const running = state.run(h.task, fail)
      expect(state.loading.value, name).toBe(true)
      expect(state.error.value, name).toBe(options.error ?? null)
      end(h)
      await running
      expect(state.loading.value, name).toBe(loadingAfter)
      expect(state.error.value, name).toBe(errorAfter)
    }
  })

  it('a newer run or a cancel leaves the older one no say', async () => {
    const state = useLoading()
    const older = held()
    const newer = held()
    let olderCurrent
    const first = state.run((current) => ((olderCurrent = current), older.task()), () => '旧的失败')
    const second = state.run(newer.task, () => '新的失败')
    expect(olderCurrent()).toBe(false)
    older.reject(new Error('late'))
    await first
    expect([state.loading.value, state.error.value]).toEqual([true, null])
    newer.reject(new Error('now'))
    await second
    expect([state.loading.value, state.error.value]).toEqual([false, '新的失败'])

    const cancelled = held()
    const third = state.run(cancelled.task, () => '不该显示')
    const during = state.current()
    state.cancel()
    expect(during()).toBe(false)
    cancelled.reject(new Error('gone'))
    await third
    expect([state.loading.value, state.error.value]).toEqual([true, null])
  })
})
