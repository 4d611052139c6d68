// @vitest-environment node
// Screens, stores and services run commands only through the functions of api/: a file
// elsewhere that takes `invoke` or `listen` from the bridge, or touches the shell object
// itself, is named here. The window's close hook (setUnsavedCheck) is not a command.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'

const UI = new URL('..', import.meta.url).pathname
const SOURCES = ['App.vue', 'main.js', 'timings.js', 'components', 'composables', 'router', 'services', 'stores', 'utils', 'views']
const BRIDGE_IMPORT = /import\s*([^'"]*?)\s*from\s*['"][^'"]*\/api\/bridge(?:\.js)?['"]|import\(\s*['"][^'"]*\/api\/bridge/g

function sourceFiles(path) {
  if (!statSync(path).isDirectory()) return /\.(js|vue)$/.test(path) ? [path] : []
  return readdirSync(path).flatMap((name) => sourceFiles(join(path, name)))
}

function reachesBridge(text) {
  if (text.includes('__penlark')) return true
  for (const [, names] of text.matchAll(BRIDGE_IMPORT)) {
    if (names === undefined || !/^\{\s*setUnsavedCheck\s*\}$/.test(names)) return true
  }
  return false
}

describe('command roads', () => {
  it.each([
    ["import { invoke } from '../api/bridge'", true],
    ["import { listen, setUnsavedCheck } from '../../api/bridge.js'", true],
    ["import * as bridge from '../api/bridge'", true],
    ["const { invoke } = await import('../api/bridge')", true],
    ['window.__penlark.invoke("get_books")', true],
    ["import { setUnsavedCheck } from '../api/bridge'", false],
    ["import { chapterApi } from '../api/chapter'", false],
  ])('%s reaches the bridge: %s', (text, expected) => {
    expect(reachesBridge(text)).toBe(expected)
  })

  it('no screen, store or service outside api/ calls the bridge itself', () => {
    const files = SOURCES.flatMap((name) => sourceFiles(join(UI, name)))
    expect(files.length).toBeGreaterThan(50)
    const offenders = files.filter((file) => reachesBridge(readFileSync(file, 'utf8')))
    expect(offenders.map((file) => relative(UI, file))).toEqual([])
  })
})
