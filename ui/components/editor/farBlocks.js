// Blocks of the chapter far from the view are not laid out or painted by Chromium: a chapter of
// thousands of paragraphs costs a key no more than its visible part. Each keeps the size it last
// had; one never laid out counts as tall as the chapter's first blocks are on average, so the
// scroll bar stays put as the writer scrolls. Motions the browser makes over blocks it has not
// laid out can fall short (a selection to the chapter's end stops a block early); the editor
// makes those itself (caretMotions.js).
// WebKitGTK (the window) lays every block out as before: there blocks left unlaid made a key in
// 14,000 paragraphs cost 4.6 s instead of 60 ms.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'

const FAR_BLOCKS_CLASS = 'ink-far-blocks'
const WORTH_IT = typeof navigator !== 'undefined' && /Chrome\//.test(navigator.userAgent)
const MEASURED = 64

// The mean height of the blocks in view (the browser lays them out for the frame after they
// come into view) as the size of those never laid out; how many were measured. (A style on the
// editor's own element is not read back as a change of the text.)
function measure(view) {
  let sum = 0
  let count = 0
  for (let el = view.dom.firstElementChild; el && count < MEASURED; el = el.nextElementSibling) {
    const box = el.getBoundingClientRect()
    if (box.top >= innerHeight || box.bottom < 0) break
    if (box.bottom > 0 && box.height > 0) {
      sum += box.height
      count += 1
    }
  }
  if (count > 0) view.dom.style.setProperty('--ink-far-block', `${(sum / count).toFixed(1)}px`)
  return count
}

export const FarBlocks = Extension.create({
  name: 'farBlocks',
  addProseMirrorPlugins: () => [
    new Plugin({
      key: new PluginKey('farBlocks'),
      props: { attributes: WORTH_IT ? { class: FAR_BLOCKS_CLASS } : {} },
      view(view) {
        if (!WORTH_IT) return {}
        let measured = false
        let frame = 0
        // Two frames on: the blocks in view have been laid out for the first.
        const soon = () => {
          frame ||= requestAnimationFrame(() => {
            frame = requestAnimationFrame(() => {
              frame = 0
              measured = measure(view) > 0
            })
          })
        }
        soon()
        return {
          // Until blocks in view have been measured (the editor opened hidden), each change
          // measures again.
          update: () => measured || soon(),
          destroy: () => cancelAnimationFrame(frame),
        }
      },
    }),
  ],
})
