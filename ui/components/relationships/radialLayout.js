// Places the graph's nodes on a circle around the most connected one. Positions are top-left
// corners of NODE_WIDTH x NODE_HEIGHT boxes, as the graph view expects.
export const NODE_WIDTH = 160
export const NODE_HEIGHT = 80
const LAYOUT_CENTRE = { x: 500, y: 350 }
const BASE_RADIUS = 200
const RADIUS_PER_EDGE = 20

// Edges whose both ends are nodes of the graph; a self-loop counts twice for its node.
// For tests: the degrees are checked on their own, without a layout.
export function nodeDegrees(nodeIds, edges) {
  const degree = new Map(nodeIds.map((id) => [id, 0]))
  for (const edge of edges) {
    if (!degree.has(edge.source) || !degree.has(edge.target)) continue
    degree.set(edge.source, degree.get(edge.source) + 1)
    degree.set(edge.target, degree.get(edge.target) + 1)
  }
  return degree
}

// Returns a map from node id to its position.
export function radialLayout(nodeIds, edges) {
  const positions = new Map()
  const n = nodeIds.length
  if (n === 0) return positions
  const degree = nodeDegrees(nodeIds, edges)
  let hub = 0
  nodeIds.forEach((id, i) => {
    if (degree.get(id) > degree.get(nodeIds[hub])) hub = i
  })
  const { x: cx, y: cy } = LAYOUT_CENTRE
  const halfW = NODE_WIDTH / 2
  const halfH = NODE_HEIGHT / 2
  nodeIds.forEach((id, c) => {
    if (c === hub) {
      positions.set(id, { x: cx - halfW, y: cy - halfH })
      return
    }
    const slot = hub < c ? c - 1 : c
    const angle = (slot / (n - 1)) * 2 * Math.PI
    const radius = BASE_RADIUS + RADIUS_PER_EDGE * degree.get(id)
    positions.set(id, {
      x: cx + Math.cos(angle) * radius - halfW,
      y: cy + Math.sin(angle) * radius - halfH,
    })
  })
  return positions
}
