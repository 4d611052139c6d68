// The chapter editor's code, fetched and run once on a small text while the first screen is
// idle: the first chapter a writer opens then opens as fast as the later ones (the screens
// stay lazy; nothing of this is kept). The text is long enough to go through every road a long
// chapter takes: groups of lines, runs of paragraphs, and the load in parts.
import { Editor } from '@tiptap/core'
import { editorExtensions } from './extensions'
import { documentHTML } from './lineGroups'
import { finishLoading, loadRest, splitContent } from './loadInParts'
import { editorContent } from './normalize'

const SAMPLE = Array.from({ length: 1200 }, (_, i) => `第${i}行，夜色渐浓。`).join('\n')
// Plain text (groups of lines) and paragraphs (runs); each is a task of its own, so that a
// click while the first screen warms up waits for one at most.
const TEXTS = [SAMPLE, `<p>${SAMPLE.replaceAll('\n', '</p><p>')}</p>`]

function warmWith(text) {
  const place = document.createElement('div')
  place.style.cssText = 'position:fixed;left:-10000px;top:0;width:600px;visibility:hidden'
  document.body.append(place)
  const { first, rest } = splitContent(editorContent(text))
  const editor = new Editor({ element: place, extensions: editorExtensions(), content: first })
  loadRest(editor, rest)
  documentHTML(editor)
  finishLoading(editor)
  editor.commands.insertContent('字')
  documentHTML(editor)
  editor.destroy()
  place.remove()
}

// Runs the warm-up, a text at a time, each when `whenIdle` calls back.
export function warmEditor(whenIdle) {
  const next = (i) => {
    if (i >= TEXTS.length) return
    warmWith(TEXTS[i])
    whenIdle(() => next(i + 1))
  }
  whenIdle(() => next(0))
}
