// What of the graph is in view, for the graph's drawing: a node or edge out of view draws
// nothing of its own (an edge neither its curve, its label nor its running dashes), and while
// the view moves nothing is drawn anew. Worked out once a move of the view or of a node ends (and
// every `every` ms while it goes on, for what comes into view), never on each of its steps.
// Positions are the nodes' top-left corners; sizes are the graph's one node size.
import { NODE_HEIGHT, NODE_WIDTH } from './radialLayout'

// Hundreds of nodes and a thousand edges made at once were the open's one long task: they come a
// part at a time, nodes first. A frame of the graph costs the paint of all of it in view whatever
// the part's size (in the window, on the processor, most of a second for a large cast), so after
// a small first part the parts are large: every part is one more paint of the whole graph.
export const GRAPH_PARTS = Object.freeze({ first: 100, part: 400, budget: 40, fewest: 400, most: 1000 })

// An edge's label is drawn in 12-px text; smaller on screen than 9 px it cannot be read (at the
// fit of a large cast a thousand of them lie over each other), and it is not drawn at all.
const LABEL_TEXT_PX = 12
const SMALLEST_READ_PX = 9
export const labelsReadable = (zoom) => zoom * LABEL_TEXT_PX >= SMALLEST_READ_PX

// The view in graph units, widened by `margin` of its size on every side, so that a short move
// finds what it brings into view already drawn.
export function viewRect({ x, y, zoom }, { width, height }, margin = 0.5) {
  const w = width / zoom
  const h = height / zoom
  return { x: -x / zoom - w * margin, y: -y / zoom - h * margin, width: w * (1 + 2 * margin), height: h * (1 + 2 * margin) }
}

export const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

export const nodeBox = (p) => ({ x: p.x, y: p.y, width: NODE_WIDTH, height: NODE_HEIGHT })

// An edge's curve stays within the box of its two nodes widened by a node's size on every side
// (its control points lie at most that far out from the nodes' sides).
export function edgeBox(a, b) {
  const x = Math.min(a.x, b.x) - NODE_WIDTH / 2
  const y = Math.min(a.y, b.y) - NODE_HEIGHT / 2
  return { x, y, width: Math.max(a.x, b.x) + NODE_WIDTH * 1.5 - x, height: Math.max(a.y, b.y) + NODE_HEIGHT * 1.5 - y }
}

// The ids of the nodes and edges out of `rect`; `position(id)` gives a node's corner (or nothing).
export function outOfView(rect, nodeIds, edges, position) {
  const away = new Set()
  for (const id of nodeIds) {
    const p = position(id)
    if (p && !overlaps(nodeBox(p), rect)) away.add(id)
  }
  for (const edge of edges) {
    const a = position(edge.source)
    const b = position(edge.target)
    if (a && b && !overlaps(edgeBox(a, b), rect)) away.add(edge.id)
  }
  return away
}

// Brings the reactive set `away` to `next` by its differences alone, so that only the nodes and
// edges that come into or go out of view draw again. With `onlyComing`, nothing is taken away
// from what is drawn (while the view moves: what leaves it is dropped when the move ends).
export function settleAway(away, next, { onlyComing = false } = {}) {
  for (const id of [...away]) if (!next.has(id)) away.delete(id)
  if (onlyComing) return
  for (const id of next) if (!away.has(id)) away.add(id)
}
