// The graph from afar kept drawn between frames. Drawing a large cast whole costs a tenth of a
// second and more, so it is drawn once into two layers (the edges, and the nodes over them) that
// reach half the pane beyond it on every side; a pan only shows them shifted. Anew they are drawn
// when the zoom, the cast, the theme or the pane changes, or when a pan leaves what they hold;
// for the hovered or selected, only the place each takes is drawn again. The nodes being
// dragged and their edges are left out of the layers and drawn over each on every frame (a
// dragged node is a selected one, over every other).
import { drawEdges, drawNodes, paintedBox, placeView } from './farView'
import { viewRect } from './graphView'

const LAYER_MARGIN = 0.5

// Where the pane's corner lies on a layer, in whole device pixels: a layer shown shifted by a
// fraction of a pixel would blur every edge it holds.
const layerOffset = (size, ratio) => ({ x: Math.round(LAYER_MARGIN * size.width * ratio), y: Math.round(LAYER_MARGIN * size.height * ratio) })

const sameSet = (a, b) => a.size === b.size && [...a].every((id) => b.has(id))
const changed = (a, b) => [...a].filter((id) => !b.has(id)).concat([...b].filter((id) => !a.has(id)))

// Whether `list` begins with every item of `start`, the same items in the same order.
const beginsWith = (list, start) => list.length >= start.length && start.every((item, i) => list[i] === item)

// For tests, which read a frame's plan: what a frame must draw into the layers. `held` is what
// they hold (or null), `want` what this frame shows: { zoom, ratio, size, ink, moved, nodes,
// edges, dragged (Set), origin: the viewport's x and y, hovered: { node, edge }, selected (Set) }.
// `ink` names the theme's ink and `moved` the nodes' places, but for the dragged nodes'.
// Answers { redraw: 'all' }, { redraw: 'none' }, { redraw: 'more', nodesFrom, edgesFrom } (the
// cast's parts still coming: only the nodes and edges after those drawn), or
// { redraw: 'parts', nodes, edges }: the ids whose look changed.
export function planFrame(held, want, margin = LAYER_MARGIN) {
  if (
    !held ||
    held.zoom !== want.zoom ||
    held.ratio !== want.ratio ||
    held.size.width !== want.size.width ||
    held.size.height !== want.size.height ||
    held.ink !== want.ink ||
    held.moved !== want.moved ||
    !sameSet(held.dragged, want.dragged) ||
    Math.abs(want.origin.x - held.origin.x) > margin * want.size.width ||
    Math.abs(want.origin.y - held.origin.y) > margin * want.size.height
  )
    return { redraw: 'all' }
  const nodes = changed(held.selected, want.selected)
  for (const id of [held.hovered.node, want.hovered.node]) if (id != null && held.hovered.node !== want.hovered.node) nodes.push(id)
  const edges = []
  for (const id of [held.hovered.edge, want.hovered.edge]) if (id != null && held.hovered.edge !== want.hovered.edge) edges.push(id)
  if (held.nodes !== want.nodes || held.edges !== want.edges) {
    // More of the cast on top of what is drawn, with no node drawn over the rest for its
    // selection, takes only the newcomers; anything else is drawn anew.
    const more = beginsWith(want.nodes, held.nodes) && beginsWith(want.edges, held.edges) && want.selected.size === 0 && nodes.length === 0 && edges.length === 0
    return more ? { redraw: 'more', nodesFrom: held.nodes.length, edgesFrom: held.edges.length } : { redraw: 'all' }
  }
  return nodes.length || edges.length ? { redraw: 'parts', nodes, edges } : { redraw: 'none' }
}

// The two layers and what they hold; `draw(front, scene)` shows the scene on the front canvas.
// `scene`: { nodes, edges, position, viewport, size, ratio, ink, cache (farViewCache), inkNamed,
// moved (see planFrame), hovered, selected (Set), dragged (Set) }.
export function farLayers(makeCanvas = () => document.createElement('canvas')) {
  const layers = { edges: makeCanvas(), nodes: makeCanvas() }
  let held = null

  function paint(scene, view, rect, { clear }) {
    const { edges, nodes, position, ratio, ink, cache, hovered, selected, dragged } = scene
    const draggedEdges = new Set(edges.filter((e) => dragged.has(e.source) || dragged.has(e.target)).map((e) => e.id))
    const offset = layerOffset(scene.size, ratio)
    const shadowScale = ratio * view.zoom
    for (const [name, canvas] of Object.entries(layers)) {
      const ctx = canvas.getContext('2d')
      ctx.save()
      placeView(ctx, view, ratio, offset)
      ctx.beginPath()
      ctx.rect(rect.x, rect.y, rect.width, rect.height)
      ctx.clip()
      clear(ctx)
      if (name === 'edges') drawEdges(ctx, edges, position, { rect, skip: draggedEdges, hovered, shadowScale })
      else drawNodes(ctx, nodes, position, { rect, skip: dragged, ink, hovered, selected, cache, shadowScale })
      ctx.restore()
    }
  }

  function draw(front, scene) {
    const { viewport, size, ratio } = scene
    const want = {
      zoom: viewport.zoom,
      ratio,
      size: { ...size },
      ink: scene.inkNamed,
      moved: scene.moved,
      nodes: scene.nodes,
      edges: scene.edges,
      dragged: new Set(scene.dragged),
      origin: { x: viewport.x, y: viewport.y },
      hovered: { ...scene.hovered },
      selected: new Set(scene.selected),
    }
    const plan = planFrame(held, want)
    if (plan.redraw === 'all') {
      const width = Math.round(size.width * (1 + 2 * LAYER_MARGIN) * ratio)
      const height = Math.round(size.height * (1 + 2 * LAYER_MARGIN) * ratio)
      for (const canvas of Object.values(layers)) {
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width
          canvas.height = height
        }
      }
      held = want
      const clearAll = (ctx) => {
        ctx.save()
        ctx.setTransform(1, 0, 0, 1, 0, 0)
        ctx.clearRect(0, 0, width, height)
        ctx.restore()
      }
      paint(scene, viewport, viewRect(viewport, size, LAYER_MARGIN + 0.05), { clear: clearAll })
    } else if (plan.redraw === 'more') {
      const view = { ...held.origin, zoom: held.zoom }
      held = { ...held, nodes: want.nodes, edges: want.edges }
      const more = { ...scene, nodes: scene.nodes.slice(plan.nodesFrom), edges: scene.edges.slice(plan.edgesFrom) }
      paint(more, view, viewRect(view, size, LAYER_MARGIN + 0.05), { clear: () => {} })
    } else if (plan.redraw === 'parts') {
      // Each changed place is drawn again whole, in the layers' own view, with all that meets it.
      const view = { ...held.origin, zoom: held.zoom }
      const edgesById = new Map(scene.edges.map((e) => [e.id, e]))
      const boxes = [
        ...plan.nodes.map((id) => paintedBox('node', id, scene.position, edgesById)),
        ...plan.edges.map((id) => paintedBox('edge', id, scene.position, edgesById)),
      ].filter(Boolean)
      held = { ...held, hovered: want.hovered, selected: want.selected }
      for (const box of boxes) paint(scene, view, box, { clear: (ctx) => ctx.clearRect(box.x, box.y, box.width, box.height) })
    }
    // The layers shifted by the pan since they were drawn, and the dragged over each.
    const ctx = front.getContext('2d')
    const offset = layerOffset(size, ratio)
    const shift = {
      x: Math.round((viewport.x - held.origin.x) * ratio) - offset.x,
      y: Math.round((viewport.y - held.origin.y) * ratio) - offset.y,
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, front.width, front.height)
    ctx.drawImage(layers.edges, shift.x, shift.y)
    const live = scene.dragged.size > 0
    const rect = viewRect(viewport, size, 0.05)
    const shadowScale = ratio * viewport.zoom
    if (live) {
      placeView(ctx, viewport, ratio)
      const draggedEdges = scene.edges.filter((e) => scene.dragged.has(e.source) || scene.dragged.has(e.target))
      drawEdges(ctx, draggedEdges, scene.position, { rect, hovered: scene.hovered, shadowScale })
      ctx.setTransform(1, 0, 0, 1, 0, 0)
    }
    ctx.drawImage(layers.nodes, shift.x, shift.y)
    if (live) {
      placeView(ctx, viewport, ratio)
      const draggedNodes = scene.nodes.filter((n) => scene.dragged.has(n.id))
      drawNodes(ctx, draggedNodes, scene.position, { rect, ink: scene.ink, hovered: scene.hovered, selected: scene.selected, cache: scene.cache, shadowScale })
    }
    return plan.redraw
  }

  return {
    draw,
    forget() {
      held = null
    },
  }
}
