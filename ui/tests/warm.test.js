import { afterEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { warmPaint } from '../warm'
import { useBookStore } from '../stores/book'
import { hasUnsavedWork } from '../composables/useUnsavedGuard'
import { installFakeShell, removeFakeShell } from './fakeShell'

const pause = (ms = 5) => new Promise((done) => setTimeout(done, ms))
afterEach(() => {
  removeFakeShell()
  delete window.webkit
  document.body.replaceChildren()
})

describe('the warm-up of painting', () => {
  it('paints every character of the basic CJK block and the chapter screen behind the screen and leaves nothing', async () => {
    window.webkit = { messageHandlers: {} }
    const shell = installFakeShell()
    setActivePinia(createPinia())
    const seen = new Set()
    let place = null
    let editorSeen = false
    let screenSeen = false
    let coveredAlways = true
    const watch = new MutationObserver(() => {
      place ??= document.body.querySelector('[aria-hidden="true"]')
      if (!place?.isConnected) return
      coveredAlways &&= place.style.zIndex === '-1' && place.lastElementChild.style.background !== ''
      for (const ch of place.textContent) seen.add(ch)
      editorSeen ||= place.querySelector('.ink-editor-content') !== null
      screenSeen ||= place.querySelector('.edit .ink-editor-content') !== null
    })
    watch.observe(document.body, { childList: true, subtree: true, characterData: true })
    warmPaint((run) => setTimeout(run, 0))
    for (let i = 0; i < 4000 && (place === null || place.isConnected); i += 1) await pause()
    watch.disconnect()

    expect(place).not.toBeNull()
    expect(place.isConnected).toBe(false)
    expect(document.body.children).toHaveLength(0)
    expect(coveredAlways).toBe(true)
    expect(editorSeen).toBe(true)
    // The screen ran on a book and a router of its own: nothing asked of the shell, nothing
    // left in the page's store, no unsaved text held.
    expect(screenSeen).toBe(true)
    expect(shell.calls).toEqual([])
    expect(useBookStore().currentBook).toBeNull()
    expect(hasUnsavedWork()).toBe(false)
    const missing = []
    for (let c = 0x4e00; c <= 0x9fa5; c += 1) if (!seen.has(String.fromCharCode(c))) missing.push(c)
    expect(missing).toEqual([])
    for (const ch of '，。“”') expect(seen.has(ch)).toBe(true)
  }, 60000)

  it('does nothing outside WebKit', async () => {
    warmPaint((run) => setTimeout(run, 0))
    await pause(20)
    expect(document.body.children).toHaveLength(0)
  })
})
