// Blocks of the chapter far from the view are not laid out or painted by the browser (they
// keep the size they last had, or a guess of a few lines, so the scroll bar stays put): a
// chapter of thousands of paragraphs costs a key no more than its visible part. Motions the
// browser makes over blocks it has not laid out can fall short (a selection to the chapter's
// end stops a block early); the editor makes those itself (caretMotions.js).
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'

const FAR_BLOCKS_CLASS = 'ink-far-blocks'

export const FarBlocks = Extension.create({
  name: 'farBlocks',
  addProseMirrorPlugins: () => [
    new Plugin({ key: new PluginKey('farBlocks'), props: { attributes: { class: FAR_BLOCKS_CLASS } } }),
  ],
})
