// The inline content of a chapter drawn read-only (ChapterText.vue): text, line breaks and
// marks as Vue elements, made from the parsed tree (services/htmlText: htmlTree).
import { defineComponent, h } from 'vue'

export function inline(nodes) {
  return nodes.map((node) => {
    if (typeof node === 'string') return node
    if (node.tag === 'br') return h('br')
    const children = inline(node.children)
    if (node.tag === 'link') return h('span', { class: 'chapter-text__link' }, children)
    if (node.tag === 'span') return h('span', { style: { color: node.color } }, children)
    return h(node.tag, children)
  })
}

// A run of a long paragraph's lines: a block box of its own, its lines drawn once `drawn`, until
// then the room they will take. A component of its own, so that the runs drawn before are not
// drawn again as the next ones come.
export const LineRun = defineComponent({
  props: { nodes: { type: Array, required: true }, room: { type: Number, required: true }, drawn: { type: Boolean, required: true } },
  setup(runProps) {
    return () =>
      h(
        'span',
        { class: 'chapter-text__lines', style: runProps.drawn ? { containIntrinsicSize: `auto ${runProps.room}px` } : { height: `${runProps.room}px` } },
        runProps.drawn ? inline(runProps.nodes) : [],
      )
  },
})
