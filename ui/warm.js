// The chapter editor's code, fetched and run once on a small text while the first screen is
// idle: the first chapter a writer opens then opens as fast as the later ones (the screens
// stay lazy; nothing of this is kept). The text is long enough to go through every road a long
// chapter takes: one long paragraph of lines, many paragraphs, and the load in parts.
import { createApp, h } from 'vue'
import { createPinia, getActivePinia, setActivePinia } from 'pinia'
import { RouterView, createMemoryHistory, createRouter } from 'vue-router'
import { Editor } from '@tiptap/core'
import ChapterEditor from './components/editor/Editor.vue'
import WritingEdit from './views/WritingEdit.vue'
import { useBookStore } from './stores/book'
import { chapterHTML, chapterWords, closeChapter, meetWholeChapter, openChapter } from './components/editor/chapterModel'
import { formatNumber } from './utils/format'

// The warm-up is for the first chapter a writer opens: once one is open (the editor is on a
// screen of the page's own), what is left of it would only take turns from that chapter, its
// keys and the parts still coming in, whose gaps are the idle time the warm-up runs in. Its
// own places are marked, so that its own editor does not count.
const WARM_PLACE = 'data-warm-up'
function writerHasEditor() {
  for (const el of document.querySelectorAll('.ink-editor, .ink-editor-content'))
    if (!el.closest(`[${WARM_PLACE}]`)) return true
  return false
}

const SAMPLE = Array.from({ length: 1200 }, (_, i) => `第${i}行，夜色渐浓。`).join('\n')
// Plain text (one paragraph of lines) and paragraphs; each is a task of its own, so that a
// click while the first screen warms up waits for one at most.
const TEXTS = [SAMPLE, `<p>${SAMPLE.replaceAll('\n', '</p><p>')}</p>`]

function warmWith(text) {
  const place = document.createElement('div')
  place.setAttribute(WARM_PLACE, '')
  place.style.cssText = 'position:fixed;left:-10000px;top:0;width:600px;visibility:hidden'
  document.body.append(place)
  const opened = openChapter(text)
  const editor = new Editor({ element: place, extensions: opened.extensions, content: opened.content })
  opened.start(editor)
  chapterHTML(editor)
  meetWholeChapter(editor)
  editor.commands.insertContent('字')
  chapterHTML(editor)
  chapterWords(editor)
  closeChapter(editor)
  place.remove()
}

// Runs the warm-up, a text at a time, each when `whenIdle` calls back, until the writer has
// a chapter open.
export function warmEditor(whenIdle) {
  // The chapter screen shows its word count in the locale's grouping: the engine loads the
  // locale's number data at its first use (13 ms in the window, 22 in Chromium).
  whenIdle(() => formatNumber(0))
  const next = (i) => {
    if (i >= TEXTS.length || writerHasEditor()) return
    warmWith(TEXTS[i])
    whenIdle(() => next(i + 1))
  }
  whenIdle(() => next(0))
}

// The basic CJK block and its punctuation, in chunks of GLYPH_CHUNK characters.
const GLYPH_CHUNK = 500
function glyphChunks() {
  const chunks = []
  for (let start = 0x4e00; start <= 0x9fa5; start += GLYPH_CHUNK) {
    const end = Math.min(start + GLYPH_CHUNK, 0x9fa6)
    chunks.push(String.fromCharCode(...Array.from({ length: end - start }, (_, i) => start + i)))
  }
  chunks.push('，。、；：？！“”‘’（）《》【】…—')
  return chunks
}

// A place painted behind the screen: under a cover of the page's own background, below
// every screen.
function behindScreen() {
  const place = document.createElement('div')
  place.setAttribute(WARM_PLACE, '')
  place.setAttribute('aria-hidden', 'true')
  place.style.cssText = 'position:fixed;inset:0;z-index:-1;overflow:hidden;pointer-events:none'
  const slot = document.createElement('div')
  slot.style.cssText = 'height:100%;max-width:900px;background:var(--reading-bg-elevated)'
  const cover = document.createElement('div')
  cover.style.cssText = 'position:absolute;inset:0;background:var(--reading-bg-primary)'
  place.append(slot, cover)
  document.body.append(place)
  return { place, slot }
}

const painted = (then) => requestAnimationFrame(() => setTimeout(then, 0))

// The chapter editor as a writer meets it, mounted on the sample and painted once.
function warmMounted(slot, done) {
  const host = document.createElement('div')
  slot.append(host)
  const app = createApp({ render: () => h(ChapterEditor, { modelValue: SAMPLE, onLoaded: () => painted(finish) }) })
  const finish = () => {
    app.unmount()
    done()
  }
  app.mount(host)
}

// Calls `then` once `ready()` holds and that frame is painted, or after `frames` frames.
function whenPainted(ready, then, frames = 300) {
  requestAnimationFrame(() => (ready() || frames <= 1 ? painted(then) : whenPainted(ready, then, frames - 1)))
}

// The AI edit screen, the one a writer meets the editor in with a long chapter, first shown
// with the sample handed over as the writing screen hands a chapter over: its router and
// stores are the warm-up's own, so nothing is read or written.
async function warmScreen(slot, done) {
  const host = document.createElement('div')
  slot.append(host)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/writing/edit', component: WritingEdit }],
  })
  // Installing a store and using it make it the page's active one: the page's own goes back.
  const pageStores = getActivePinia()
  const pinia = createPinia()
  const app = createApp({ render: () => h(RouterView) }).use(router).use(pinia)
  useBookStore(pinia).setPendingEditChapter({ id: 0, title: '', content: SAMPLE, unsaved: false })
  setActivePinia(pageStores)
  const finish = () => {
    app.unmount()
    done()
  }
  try {
    await router.push('/writing/edit')
    app.mount(host)
  } catch {
    finish()
    return
  } finally {
    setActivePinia(pageStores)
  }
  whenPainted(() => host.querySelector('.ink-editor-content') !== null, finish)
}

// WebKit rasterizes a glyph the first time it paints it at a size, and lays out and paints the
// editor's screen the first time more slowly than later: the first chapter of a session cost
// about twice a later open in the window. Every character a chapter is written in is painted
// once at the chapter text's size behind the screen, a chunk a frame (each chunk when `soon`
// calls back), then the editor itself on the sample, then the AI edit screen around it (a
// screen's first showing held up the answers to the first chapter's commands), those two
// only while the writer has no chapter open. Chromium opens its first chapter as fast as the
// later ones without it.
export function warmPaint(soon) {
  if (!window.webkit) return
  const { place, slot } = behindScreen()
  const text = document.createElement('div')
  text.style.cssText = 'font-size:var(--content-font-size);line-height:var(--content-line-height);word-break:break-all'
  slot.append(text)
  const chunks = glyphChunks()
  // The editor and the screen (a long task each) only while no chapter is open; the glyphs
  // go on, a short task each, as the writer's chapter needs them too.
  const unlessOpen = (step) => () => (writerHasEditor() ? place.remove() : step())
  const next = (i) => {
    if (i < chunks.length) {
      text.textContent = chunks[i]
      return painted(() => soon(() => next(i + 1)))
    }
    text.remove()
    const screen = () => soon(unlessOpen(() => warmScreen(slot, () => place.remove()).catch(() => place.remove())))
    soon(
      unlessOpen(() => {
        try {
          warmMounted(slot, screen)
        } catch {
          screen()
        }
      }),
    )
  }
  next(0)
}
