// The curved path of a relationship edge between two node centres, and its label point.
import { NODE_WIDTH, NODE_HEIGHT } from './radialLayout'

const HALF_W = NODE_WIDTH / 2
const HALF_H = NODE_HEIGHT / 2

function sidePoint(centre, side) {
  switch (side) {
    case 'top':
      return { x: centre.x, y: centre.y - HALF_H }
    case 'bottom':
      return { x: centre.x, y: centre.y + HALF_H }
    case 'left':
      return { x: centre.x - HALF_W, y: centre.y }
    default:
      return { x: centre.x + HALF_W, y: centre.y }
  }
}

// The control point lies outward from the side: a node's width away sideways, half its
// height away above or below.
function outward(point, side) {
  switch (side) {
    case 'top':
      return { x: point.x, y: point.y - HALF_H }
    case 'bottom':
      return { x: point.x, y: point.y + HALF_H }
    case 'left':
      return { x: point.x - HALF_W, y: point.y }
    default:
      return { x: point.x + HALF_W, y: point.y }
  }
}

export function edgeGeometry(source, target) {
  const dx = target.x - source.x
  const dy = target.y - source.y
  let from
  let to
  if (Math.abs(dx) > Math.abs(dy)) {
    ;[from, to] = dx > 0 ? ['right', 'left'] : ['left', 'right']
  } else {
    ;[from, to] = dy > 0 ? ['bottom', 'top'] : ['top', 'bottom']
  }
  const p0 = sidePoint(source, from)
  const p3 = sidePoint(target, to)
  const p1 = outward(p0, from)
  const p2 = outward(p3, to)
  const path = `M ${p0.x} ${p0.y} C ${p1.x} ${p1.y}, ${p2.x} ${p2.y}, ${p3.x} ${p3.y}`
  const label = {
    x: 0.125 * p0.x + 0.375 * p1.x + 0.375 * p2.x + 0.125 * p3.x,
    y: 0.125 * p0.y + 0.375 * p1.y + 0.375 * p2.y + 0.125 * p3.y,
  }
  return { path, label, from, to, points: [p0, p1, p2, p3] }
}
