// The graph seen from afar, drawn on one canvas. Zoomed out past where a label can be read, a
// large cast is most of itself in view at once, and the page's own boxes (a node four boxes and
// two lines of text, an edge a curve with its arrow) cost a whole paint of all of them on every
// frame of a move. There the boxes stay where they are, unseen, for the pointer to find, and this
// draws what they would show: the same boxes, colours, curves and arrows (kept between frames
// by farLayers.js).
// Positions are the nodes' top-left corners, in graph units.
import { NODE_HEIGHT, NODE_WIDTH } from './radialLayout'
import { edgeGeometry } from './edgePath'
import { edgeStyle } from './edgeStyle'
import { roleStyle } from './roleStyle'
import { edgeBox, nodeBox, overlaps } from './graphView'

// The node's box as its style sheet draws it (border-box 160 × 80, 1-px border, corners of
// `--radius-md`, a bar of 20 px under the top border, a 6-px padding around two lines of 1.6).
const RADIUS = 8
const BAR = 20
const NAME_CENTRE = 1 + BAR + 6 + (14 * 1.6) / 2
const ROLE_CENTRE = 1 + BAR + 6 + 14 * 1.6 + (12 * 1.6) / 2
const NAME_ROOM = NODE_WIDTH - 2 - 2 * 10
const RESTING_SHADOW = 'rgba(44, 40, 37, 0.1)'
const HOVER_SHADOW = { color: 'rgba(44, 40, 37, 0.18)', y: 6, blur: 14, lift: 2 }
const EDGE_HOVER_SHADOW = { color: 'rgba(44, 40, 37, 0.35)', y: 2, blur: 3 }
// The closed arrow at an edge's end: its outline in marker units, which are 0.625 of the edge's
// width (a marker of 12.5 over a view box of 20).
const ARROW = [
  [-5, -4],
  [0, 0],
  [-5, 4],
]
const ARROW_SCALE = 12.5 / 20
// Running dashes hold still from afar, dashed as they run.
const DASH = [10]

// The two colours of a role's light gradient, top and bottom; one colour where it has none.
function groundColours(background, fallback) {
  const m = /linear-gradient\(\s*(#[0-9a-f]+)\s*,\s*(#[0-9a-f]+)\s*\)/i.exec(background ?? '')
  return m ? [m[1], m[2]] : [fallback, fallback]
}

function roundedBox(ctx, x, y, width, height, radii) {
  ctx.beginPath()
  ctx.roundRect(x, y, width, height, radii)
}

// A name cut to the node's room with an ellipsis, as the style sheet cuts it; `cut` keeps what
// was worked out, since the same names are drawn on every frame.
function fitted(ctx, text, cut) {
  let shown = cut.get(text)
  if (shown !== undefined) return shown
  shown = text
  if (ctx.measureText(text).width > NAME_ROOM) {
    const chars = [...text]
    let n = chars.length
    while (n > 0 && ctx.measureText(`${chars.slice(0, n).join('')}…`).width > NAME_ROOM) n -= 1
    shown = `${chars.slice(0, n).join('')}…`
  }
  cut.set(text, shown)
  return shown
}

// A canvas's shadow is drawn in the device's pixels, whatever the transform: `shadowScale` is
// the device's pixels to one graph unit, as the page scales the style sheet's shadows.
function castShadow(ctx, shadow, shadowScale) {
  ctx.shadowColor = shadow.color
  ctx.shadowOffsetY = shadow.y * shadowScale
  ctx.shadowBlur = shadow.blur * shadowScale
}

function drawEdge(ctx, edge, a, b, hovered, shadowScale) {
  const look = edgeStyle(edge.data?.trustLevel)
  const centre = (p) => ({ x: p.x + NODE_WIDTH / 2, y: p.y + NODE_HEIGHT / 2 })
  const { points } = edgeGeometry(centre(a), centre(b))
  const [p0, p1, p2, p3] = points
  ctx.save()
  ctx.globalAlpha = look.opacity
  ctx.strokeStyle = look.stroke
  ctx.fillStyle = look.stroke
  ctx.lineCap = 'round'
  ctx.lineJoin = 'round'
  if (hovered) castShadow(ctx, EDGE_HOVER_SHADOW, shadowScale)
  ctx.lineWidth = look.width
  ctx.setLineDash(look.animated ? DASH : [])
  ctx.beginPath()
  ctx.moveTo(p0.x, p0.y)
  ctx.bezierCurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y)
  ctx.stroke()
  // The arrow points along the curve's last tangent, its tip on the target's side.
  const scale = ARROW_SCALE * look.width
  const angle = Math.atan2(p3.y - p2.y, p3.x - p2.x)
  ctx.setLineDash([])
  ctx.translate(p3.x, p3.y)
  ctx.rotate(angle)
  ctx.scale(scale, scale)
  ctx.lineWidth = 1
  ctx.beginPath()
  ctx.moveTo(ARROW[0][0], ARROW[0][1])
  ctx.lineTo(ARROW[1][0], ARROW[1][1])
  ctx.lineTo(ARROW[2][0], ARROW[2][1])
  ctx.closePath()
  ctx.fill()
  ctx.stroke()
  ctx.restore()
}

function drawNode(ctx, node, p, { ink, hovered, selected, grounds, cut, shadowScale }) {
  const look = roleStyle(node.data?.role)
  const lift = hovered ? HOVER_SHADOW.lift : 0
  ctx.save()
  ctx.translate(p.x, p.y - lift)
  ctx.globalAlpha = look.opacity ?? 1
  if (hovered) {
    ctx.save()
    castShadow(ctx, HOVER_SHADOW, shadowScale)
    ctx.fillStyle = ink.ground
    roundedBox(ctx, 0, 0, NODE_WIDTH, NODE_HEIGHT, RADIUS)
    ctx.fill()
    ctx.restore()
  } else {
    ctx.fillStyle = RESTING_SHADOW
    roundedBox(ctx, 0, 1, NODE_WIDTH, NODE_HEIGHT, RADIUS)
    ctx.fill()
  }
  ctx.fillStyle = ink.dark ? ink.ground : grounds(look)
  roundedBox(ctx, 0.5, 0.5, NODE_WIDTH - 1, NODE_HEIGHT - 1, RADIUS - 0.5)
  ctx.fill()
  ctx.strokeStyle = ink.border
  ctx.lineWidth = 1
  ctx.stroke()
  ctx.fillStyle = look.color
  roundedBox(ctx, 1, 1, NODE_WIDTH - 2, BAR, [RADIUS - 1, RADIUS - 1, 0, 0])
  ctx.fill()
  ctx.textAlign = 'center'
  ctx.textBaseline = 'middle'
  ctx.font = `600 14px ${ink.font}`
  ctx.fillStyle = ink.name
  const name = String(node.data?.label ?? '')
  ctx.fillText(fitted(ctx, name, cut), NODE_WIDTH / 2, NAME_CENTRE)
  ctx.font = `12px ${ink.font}`
  ctx.fillStyle = ink.dark ? look.dark : look.color
  ctx.fillText(look.label, NODE_WIDTH / 2, ROLE_CENTRE)
  if (selected) {
    ctx.strokeStyle = ink.accent
    ctx.lineWidth = 2
    roundedBox(ctx, -1, -1, NODE_WIDTH + 2, NODE_HEIGHT + 2, RADIUS + 1)
    ctx.stroke()
  }
  ctx.restore()
}

// Keeps what the drawing works out once and uses on every frame: the roles' gradients and the
// names as cut. A new one is made when the theme's ink changes.
export function farViewCache(ctx) {
  const gradients = new Map()
  return {
    cut: new Map(),
    grounds(look) {
      let g = gradients.get(look)
      if (g === undefined) {
        const [top, bottom] = groundColours(look.background, '#fff')
        // The background fills the box inside its border, top to bottom.
        g = ctx.createLinearGradient(0, 1, 0, NODE_HEIGHT - 1)
        g.addColorStop(0, top)
        g.addColorStop(1, bottom)
        gradients.set(look, g)
      }
      return g
    },
  }
}

// What a node or edge paints at most, shadows and outline included, in graph units.
export function paintedBox(kind, id, position, edgesById) {
  if (kind === 'node') {
    const p = position(id)
    return p ? { x: p.x - 16, y: p.y - 16, width: NODE_WIDTH + 32, height: NODE_HEIGHT + 40 } : null
  }
  const edge = edgesById.get(id)
  const a = edge && position(edge.source)
  const b = edge && position(edge.target)
  if (!a || !b) return null
  const box = edgeBox(a, b)
  return { x: box.x - 8, y: box.y - 8, width: box.width + 16, height: box.height + 16 }
}

// Sets the view's transform: graph units to the device's pixels, the pane's corner at `offset`
// (device pixels) on the canvas.
export function placeView(ctx, { x, y, zoom }, ratio, offset = { x: 0, y: 0 }) {
  ctx.setTransform(ratio * zoom, 0, 0, ratio * zoom, ratio * x + offset.x, ratio * y + offset.y)
}

// The edges whose curve meets `rect`, but those in `skip`, in their order.
export function drawEdges(ctx, edges, position, { rect, skip = null, hovered = {}, shadowScale = 1 }) {
  for (const edge of edges) {
    if (skip?.has(edge.id)) continue
    const a = position(edge.source)
    const b = position(edge.target)
    if (a && b && overlaps(edgeBox(a, b), rect)) drawEdge(ctx, edge, a, b, hovered.edge === edge.id, shadowScale)
  }
}

// The nodes whose box meets `rect`, but those in `skip`: in their order, the selected over the rest.
export function drawNodes(ctx, nodes, position, { rect, skip = null, ink, hovered = {}, selected = new Set(), cache, shadowScale = 1 }) {
  const on = { ink, grounds: cache.grounds, cut: cache.cut, shadowScale }
  const last = []
  for (const node of nodes) {
    if (skip?.has(node.id)) continue
    const p = position(node.id)
    if (!p || !overlaps(nodeBox(p), rect)) continue
    if (selected.has(node.id)) last.push([node, p])
    else drawNode(ctx, node, p, { ...on, hovered: hovered.node === node.id, selected: false })
  }
  for (const [node, p] of last) drawNode(ctx, node, p, { ...on, hovered: hovered.node === node.id, selected: true })
}

// The theme's colours and font as the style sheets give them where `element` stands.
export function readInk(element) {
  const style = getComputedStyle(element)
  const value = (name, fallback) => style.getPropertyValue(name).trim() || fallback
  const dark = document.documentElement.getAttribute('data-theme') === 'dark'
  return {
    dark,
    border: value('--border-color', '#e5e0d8'),
    accent: value('--reading-accent-primary', '#4a7c59'),
    ground: dark ? value('--reading-bg-tertiary', '#2a2a2a') : '#fff',
    name: dark ? value('--reading-text-primary', '#e8e6e3') : '#2c2825',
    font: value('--font-family', 'sans-serif'),
  }
}
