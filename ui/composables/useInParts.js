// A long list drawn a part at a time: its first `first` items at once, then more just after each
// painted frame, each part sized by what the last one cost (its own work and the layout and paint
// of the frame that showed it) so that no frame goes over `budget` ms while the rest comes.
// `shown` is the part of `list` drawn so far and `coming` whether more is to come. A new list
// starts again from its first items, or with `keep` goes on from as many as were drawn (a list
// that is the same items again, rebuilt).
import { computed, onBeforeUnmount, shallowRef, watch } from 'vue'
import { afterNextPaint, nextPartSize } from '../utils/partSize'

// A part grows by what the last one cost, but no further than `most`: a card's layout in the window
// comes partly after the frame that measured it, and parts of hundreds of cards made frames of
// near 3 s there.
export const LIST_PARTS = Object.freeze({ first: 24, part: 24, budget: 40, fewest: 8, most: 64 })

export function useInParts(list, sizes = LIST_PARTS, { keep = false } = {}) {
  const count = shallowRef(0)
  let cancel = () => {}
  const step = (want, started) => {
    const all = list.value.length
    count.value = Math.min(all, count.value + want)
    if (count.value >= all) return
    cancel = afterNextPaint(() => {
      const now = performance.now()
      step(nextPartSize(want, now - started, sizes), now)
    })
  }
  watch(
    list,
    () => {
      cancel()
      const drawn = keep ? Math.min(count.value, list.value.length) : 0
      count.value = 0
      step(Math.max(drawn, sizes.first), performance.now())
    },
    { immediate: true },
  )
  onBeforeUnmount(() => cancel())
  const shown = computed(() => (count.value >= list.value.length ? list.value : list.value.slice(0, count.value)))
  const coming = computed(() => count.value < list.value.length)
  return { shown, coming }
}

// The cards of a long grid, in blocks of `size`, each drawn as a grid of its own: a card put in
// lays out its block, not every card before it (the window lays a grid out whole, and a screen
// of 800 cards took frames of over half a second a part). `size` is a multiple of every column
// count the grids have (one to four), so each block's rows are the rows the one grid would have
// had, and the blocks stand a row gap apart.
const GRID_BLOCK = 48
export function blocksOf(items, size = GRID_BLOCK) {
  const blocks = []
  for (let i = 0; i < items.length; i += size) blocks.push(items.slice(i, i + size))
  return blocks
}
