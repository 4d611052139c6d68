import { afterEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { warmEditor, warmPaint } from '../warm'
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

  it('paints the glyphs but leaves the editor and the screen out once the writer has a chapter open', async () => {
    window.webkit = { messageHandlers: {} }
    installFakeShell()
    setActivePinia(createPinia())
    let place = null
    const seen = new Set()
    let editorSeen = false
    const watch = new MutationObserver(() => {
      place ??= document.body.querySelector('[aria-hidden="true"]')
      if (!place?.isConnected) return
      for (const ch of place.textContent) seen.add(ch)
      editorSeen ||= place.querySelector('.ink-editor-content') !== null
    })
    watch.observe(document.body, { childList: true, subtree: true, characterData: true })
    warmPaint((run) => setTimeout(run, 0))
    for (let i = 0; i < 400 && seen.size < 1000; i += 1) await pause()
    const writers = document.createElement('div')
    writers.className = 'ink-editor'
    document.body.append(writers)
    for (let i = 0; i < 4000 && place.isConnected; i += 1) await pause()
    watch.disconnect()

    expect(place.isConnected).toBe(false)
    expect(editorSeen).toBe(false)
    expect([...document.body.children]).toEqual([writers])
    expect(seen.has('\u9fa5')).toBe(true)
  }, 60000)

  it('does nothing outside WebKit', async () => {
    warmPaint((run) => setTimeout(run, 0))
    await pause(20)
    expect(document.body.children).toHaveLength(0)
  })
})

describe('the warm-up of the editor', () => {
  // The editors the warm-up makes (each in a place of its own it takes away again), waiting
  // for up to `wanted` of them.
  async function editorsMade(before, wanted) {
    const made = []
    const watch = new MutationObserver((records) => {
      for (const r of records) for (const node of r.addedNodes) if (node.hasAttribute?.('data-warm-up')) made.push(node)
    })
    watch.observe(document.body, { childList: true })
    before()
    warmEditor((run) => setTimeout(run, 0))
    await pause(50)
    for (let i = 0; i < 2000 && made.length < wanted; i += 1) await pause()
    watch.disconnect()
    return made.length
  }

  it('runs on each sample text while no chapter is open, and not once one is', async () => {
    expect(await editorsMade(() => {}, 2)).toBe(2)
    expect(document.body.children).toHaveLength(0)
    const writersOpen = () => {
      const writers = document.createElement('div')
      writers.className = 'ink-editor-content'
      document.body.append(writers)
    }
    expect(await editorsMade(writersOpen, 0)).toBe(0)
  }, 60000)
})
