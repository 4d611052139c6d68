// @vitest-environment node
// What the graph draws from afar for a character and a relationship, read off a recording
// canvas in the device's pixels: the same box, colours, text and curve the page's own node and
// edge show, wherever the view stands.
import { describe, expect, it } from 'vitest'
import { farViewCache } from '../components/relationships/farView'
import { farLayers, planFrame } from '../components/relationships/farLayers'

// A 2D context that keeps what is painted: each fill, stroke and text with the state it was
// painted in, its points taken through the transform to the device's pixels.
function recordingCanvas() {
  const painted = []
  let state = { m: [1, 0, 0, 1, 0, 0], fillStyle: '#000', strokeStyle: '#000', lineWidth: 1, globalAlpha: 1, font: '', textAlign: 'start', textBaseline: 'alphabetic', dash: [], shadowBlur: 0, shadowOffsetY: 0, shadowColor: 'transparent' }
  const stack = []
  let path = []
  const apply = ([a, b, c, d, e, f], x, y) => [a * x + c * y + e, b * x + d * y + f]
  const times = ([a, b, c, d, e, f], [g, h, i, j, k, l]) => [a * g + c * h, b * g + d * h, a * i + c * j, b * i + d * j, a * k + c * l + e, b * k + d * l + f]
  const scale = () => Math.hypot(state.m[0], state.m[1])
  const round = (v) => Math.round(v * 1000) / 1000
  const at = (x, y) => apply(state.m, x, y).map(round)
  const snapshot = () => ({ alpha: state.globalAlpha, shadow: state.shadowBlur > 0 ? { blur: state.shadowBlur, y: state.shadowOffsetY, color: state.shadowColor } : null })
  const ctx = {
    painted,
    save: () => stack.push({ ...state, dash: [...state.dash] }),
    restore: () => (state = stack.pop() ?? state),
    setTransform: (...m) => (state.m = m),
    translate: (x, y) => (state.m = times(state.m, [1, 0, 0, 1, x, y])),
    scale: (x, y) => (state.m = times(state.m, [x, 0, 0, y, 0, 0])),
    rotate: (r) => (state.m = times(state.m, [Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0])),
    clearRect: (x, y, w, h) => painted.push({ kind: 'clear', box: [...at(x, y), round(w * scale()), round(h * scale())] }),
    setLineDash: (d) => (state.dash = [...d]),
    beginPath: () => (path = []),
    moveTo: (x, y) => path.push(['M', ...at(x, y)]),
    lineTo: (x, y) => path.push(['L', ...at(x, y)]),
    bezierCurveTo: (a, b, c, d, x, y) => path.push(['C', ...at(a, b), ...at(c, d), ...at(x, y)]),
    closePath: () => path.push(['Z']),
    rect: (x, y, w, h) => path.push(['rect', ...at(x, y), round(w * scale()), round(h * scale())]),
    clip: () => {},
    drawImage: (source, x, y) => painted.push({ kind: 'image', source, at: [x, y] }),
    roundRect: (x, y, w, h, r) => path.push(['box', ...at(x, y), round(w * scale()), round(h * scale()), [r].flat().map((v) => round(v * scale()))]),
    fill: () => painted.push({ kind: 'fill', style: state.fillStyle, path: [...path], ...snapshot() }),
    stroke: () => painted.push({ kind: 'stroke', style: state.strokeStyle, width: round(state.lineWidth * scale()), dash: [...state.dash], path: [...path], ...snapshot() }),
    fillText: (text, x, y) => painted.push({ kind: 'text', text, at: at(x, y), size: round(scale()), font: state.font, style: state.fillStyle, align: state.textAlign, baseline: state.textBaseline, ...snapshot() }),
    // Every character an em of the font's size wide.
    measureText: (text) => ({ width: [...text].length * Number(/(\d+)px/.exec(state.font)[1]) }),
    createLinearGradient: (x0, y0, x1, y1) => {
      const gradient = { gradient: [at(x0, y0), at(x1, y1)], stops: [], addColorStop: (o, c) => gradient.stops.push([o, c]) }
      return gradient
    },
  }
  for (const key of ['fillStyle', 'strokeStyle', 'lineWidth', 'globalAlpha', 'font', 'textAlign', 'textBaseline', 'shadowBlur', 'shadowOffsetY', 'shadowColor'])
    Object.defineProperty(ctx, key, { get: () => state[key], set: (v) => (state[key] = v) })
  for (const key of ['lineCap', 'lineJoin']) ctx[key] = 'butt'
  return ctx
}

const LIGHT = { dark: false, border: '#e0d9cd', accent: '#4a7c59', ground: '#fff', name: '#2c2825', font: 'F' }
const DARK = { dark: true, border: '#3a3a3a', accent: '#7b9f86', ground: '#252525', name: '#e8e6e3', font: 'F' }
const node = (id, label, role) => ({ id, data: { label, role } })
const edge = (id, source, target, trustLevel) => ({ id, source, target, data: { trustLevel } })

// The layers drawn for `scene` and shown on a front canvas: what the edges' layer and then the
// nodes' layer painted, in the pane's device pixels (the layers reach half the pane beyond it).
// The far view's layers on recording canvases, and a scene for them: an 800 × 600 pane at
// zoom 1, light ink, nothing hovered, selected or dragged, the nodes' corners from `at`.
function farView(at) {
  const made = []
  const canvas = () => {
    const c = { width: 0, height: 0, ctx: recordingCanvas(), getContext: () => c.ctx }
    made.push(c)
    return c
  }
  const layers = farLayers(canvas)
  const front = canvas()
  const corners = new Map(Object.entries(at))
  const scene = { size: { width: 800, height: 600 }, viewport: { x: 0, y: 0, zoom: 1 }, ratio: 1, ink: LIGHT, edges: [], hovered: { node: null, edge: null }, selected: new Set(), dragged: new Set(), inkNamed: 1, moved: 0, cache: farViewCache(recordingCanvas()), position: (id) => corners.get(id) }
  return { layers, front, corners, scene, edgesLayer: made[0], nodesLayer: made[1] }
}

function draw(scene) {
  const { layers, front, scene: base, edgesLayer, nodesLayer } = farView(scene.at)
  const full = { ...base, ...scene, position: base.position }
  layers.draw(front, full)
  const [ox, oy] = [Math.round(0.5 * full.size.width * full.ratio), Math.round(0.5 * full.size.height * full.ratio)]
  // The front shows the edges' layer, then the nodes' over it, both put back by the margin.
  expect(front.ctx.painted.filter((p) => p.kind === 'image')).toEqual([
    { kind: 'image', source: edgesLayer, at: [-ox, -oy] },
    { kind: 'image', source: nodesLayer, at: [-ox, -oy] },
  ])
  const back = (v, i) => (typeof v === 'number' ? Math.round((v - (i % 2 === 1 ? ox : oy)) * 1000) / 1000 : v)
  const shift = (p) => ({
    ...p,
    ...(p.path ? { path: p.path.map((step) => (step[0] === 'box' || step[0] === 'rect' ? [step[0], back(step[1], 1), back(step[2], 2), ...step.slice(3)] : step.map(back))) } : {}),
    ...(p.at ? { at: p.at.map((v, i) => back(v, i + 1)) } : {}),
  })
  return [...edgesLayer.ctx.painted, ...nodesLayer.ctx.painted].filter((p) => p.kind !== 'clear' && p.kind !== 'image').map(shift)
}
const isCurve = (p) => p.kind === 'stroke' && p.path[1]?.[0] === 'C'
const texts = (painted) => painted.filter((p) => p.kind === 'text').map((p) => p.text)

describe('the graph from afar', () => {
  it('draws a character as its node shows it: ground, border, bar, name and role, where the view puts it', () => {
    // The view at half size on a screen of two device pixels to one: one graph unit, one pixel.
    const painted = draw({ nodes: [node('a', '张三', 'protagonist')], at: { a: { x: 100, y: 50 } }, viewport: { x: 10, y: 20, zoom: 0.5 }, ratio: 2 })
    const [x, y] = [2 * 10 + 100, 2 * 20 + 50]
    expect(painted).toEqual([
      // The sharp resting shadow, a pixel below the box.
      { kind: 'fill', style: 'rgba(44, 40, 37, 0.1)', path: [['box', x, y + 1, 160, 80, [8]]], alpha: 1, shadow: null },
      { kind: 'fill', style: { gradient: [[0, 1], [0, 79]], stops: [[0, '#ffffff'], [1, '#f0f7f3']], addColorStop: expect.any(Function) }, path: [['box', x + 0.5, y + 0.5, 159, 79, [7.5]]], alpha: 1, shadow: null },
      { kind: 'stroke', style: '#e0d9cd', width: 1, dash: [], path: [['box', x + 0.5, y + 0.5, 159, 79, [7.5]]], alpha: 1, shadow: null },
      { kind: 'fill', style: '#4A7C59', path: [['box', x + 1, y + 1, 158, 20, [7, 7, 0, 0]]], alpha: 1, shadow: null },
      { kind: 'text', text: '张三', at: [x + 80, y + 38.2], size: 1, font: '600 14px F', style: '#2c2825', align: 'center', baseline: 'middle', alpha: 1, shadow: null },
      { kind: 'text', text: '主角', at: [x + 80, y + 59], size: 1, font: '12px F', style: '#4A7C59', align: 'center', baseline: 'middle', alpha: 1, shadow: null },
    ])
  })

  it('keeps the layers whole pixels from the pane on a pane of odd size, so nothing is shown blurred', () => {
    const painted = draw({ nodes: [node('a', '张三', 'protagonist')], at: { a: { x: 100, y: 50 } }, size: { width: 801, height: 601 } })
    expect(painted.filter((p) => p.kind === 'text').map((p) => p.at)).toEqual([
      [180, 88.2],
      [180, 109],
    ])
  })

  it('takes the dark ground and the roles’ light inks on the dark theme, and a role’s own opacity', () => {
    const painted = draw({ nodes: [node('a', '路人', 'mentioned'), node('b', '无名', 'unknown-role')], at: { a: { x: 0, y: 0 }, b: { x: 300, y: 0 } }, ink: DARK })
    const ground = painted.filter((p) => p.kind === 'fill' && p.path[0][3] === 159)
    expect(ground.map((p) => [p.style, p.alpha])).toEqual([
      ['#252525', 0.85],
      ['#252525', 1],
    ])
    const inks = painted.filter((p) => p.kind === 'text').map((p) => [p.text, p.style, p.alpha])
    expect(inks).toEqual([
      ['路人', '#e8e6e3', 0.85],
      ['提及', '#A9A9A9', 0.85],
      ['无名', '#e8e6e3', 1],
      ['未知', '#74A182', 1],
    ])
  })

  it('cuts a name too long for the node with an ellipsis, as the node does', () => {
    // 138 px of room at 14 px a character: eight characters and the ellipsis.
    const painted = draw({ nodes: [node('a', '一二三四五六七八九十甲乙', 'minor'), node('b', '一二三四五六七八九', 'minor')], at: { a: { x: 0, y: 0 }, b: { x: 0, y: 100 } } })
    expect(texts(painted)).toEqual(['一二三四五六七八…', '次要', '一二三四五六七八九', '次要'])
  })

  it('draws a relationship as its edge shows it: the curve between the nodes’ sides, its look by trust, the arrow at the target, under the nodes', () => {
    const painted = draw({
      nodes: [node('a', '甲', 'protagonist'), node('b', '乙', 'supporting'), node('c', '丙', 'minor')],
      edges: [edge('ab', 'a', 'b', 9), edge('ac', 'a', 'c', -3)],
      at: { a: { x: 0, y: 0 }, b: { x: 400, y: 0 }, c: { x: 0, y: 300 } },
    })
    const lines = painted.filter(isCurve)
    expect(lines.map(({ style, width, dash, alpha, path }) => ({ style, width, dash, alpha, path }))).toEqual([
      { style: '#6B9B7A', width: 3, dash: [10], alpha: 0.9, path: [['M', 160, 40], ['C', 240, 40, 320, 40, 400, 40]] },
      { style: '#8C867F', width: 2, dash: [], alpha: 0.5, path: [['M', 80, 80], ['C', 80, 120, 80, 260, 80, 300]] },
    ])
    // A closed arrow of 0.625 of the edge's width to a marker unit, its tip on the target's side.
    const arrows = painted.filter((p) => p.kind === 'fill' && p.path[0][0] === 'M')
    expect(arrows.map(({ style, alpha, path }) => ({ style, alpha, path }))).toEqual([
      { style: '#6B9B7A', alpha: 0.9, path: [['M', 390.625, 32.5], ['L', 400, 40], ['L', 390.625, 47.5], ['Z']] },
      { style: '#8C867F', alpha: 0.5, path: [['M', 85, 293.75], ['L', 80, 300], ['L', 75, 293.75], ['Z']] },
    ])
    const arrowLines = painted.filter((p) => p.kind === 'stroke' && p.path.length === 4)
    expect(arrowLines.map((p) => [p.width, p.dash])).toEqual([
      [1.875, []],
      [1.25, []],
    ])
  })

  it('draws nothing of what lies out of view, and an edge that crosses into it', () => {
    const painted = draw({
      nodes: [node('near', '近', 'minor'), node('far', '远', 'minor'), node('farther', '更远', 'minor')],
      edges: [edge('in', 'near', 'far', 0), edge('out', 'far', 'farther', 0)],
      at: { near: { x: 600, y: 100 }, far: { x: 1400, y: 100 }, farther: { x: 2400, y: 100 } },
    })
    expect(texts(painted)).toEqual(['近', '次要'])
    expect(painted.filter(isCurve).map((p) => p.path[0])).toEqual([['M', 760, 140]])
    // A node not yet laid out is not drawn, nor its edges.
    expect(texts(draw({ nodes: [node('x', '未到', 'minor')], edges: [edge('e', 'x', 'near', 0)], at: { near: { x: 0, y: 0 } } }))).toEqual([])
  })

  it('lifts the hovered node with its deeper shadow and outlines a selected one over the rest', () => {
    const painted = draw({
      nodes: [node('a', '甲', 'minor'), node('b', '乙', 'minor'), node('c', '丙', 'minor')],
      at: { a: { x: 0, y: 0 }, b: { x: 200, y: 0 }, c: { x: 400, y: 0 } },
      viewport: { x: 0, y: 0, zoom: 0.5 },
      hovered: { node: 'b' },
      selected: new Set(['a']),
    })
    expect(texts(painted)).toEqual(['乙', '次要', '丙', '次要', '甲', '次要'])
    const shadowed = painted.filter((p) => p.shadow)
    expect(shadowed.map(({ path, shadow }) => ({ path, shadow }))).toEqual([{ path: [['box', 100, -1, 80, 40, [4]]], shadow: { blur: 7, y: 3, color: 'rgba(44, 40, 37, 0.18)' } }])
    const outline = painted.filter((p) => p.kind === 'stroke' && p.style === LIGHT.accent)
    expect(outline.map(({ width, path }) => ({ width, path }))).toEqual([{ width: 1, path: [['box', -0.5, -0.5, 81, 41, [4.5]]] }])
  })
})

describe('the far view kept between frames', () => {
  // Two frames of the same layers: `first`, then `second` (changes to the first scene).
  function twoFrames(first, second) {
    const { layers, front, corners, scene: base, edgesLayer, nodesLayer } = farView(first.at)
    const scene = { ...base, ...first, position: base.position }
    layers.draw(front, scene)
    for (const c of [front, edgesLayer, nodesLayer]) c.ctx.painted.length = 0
    for (const [id, p] of Object.entries(second.at ?? {})) corners.set(id, p)
    const plan = layers.draw(front, { ...scene, ...second, position: base.position })
    return { plan, edgesLayer: edgesLayer.ctx.painted, nodesLayer: nodesLayer.ctx.painted, front: front.ctx.painted }
  }
  const cast = {
    nodes: [node('a', '甲', 'minor'), node('b', '乙', 'minor'), node('c', '丙', 'minor')],
    edges: [edge('ab', 'a', 'b', 0), edge('bc', 'b', 'c', 0)],
    at: { a: { x: 0, y: 0 }, b: { x: 300, y: 0 }, c: { x: 600, y: 0 } },
  }
  const textsOf = (painted) => painted.filter((p) => p.kind === 'text').map((p) => p.text)
  const curvesOf = (painted) => painted.filter(isCurve).map((p) => p.path)

  it('shows a pan by the layers alone, shifted by it', () => {
    const { plan, edgesLayer, nodesLayer, front } = twoFrames(cast, { viewport: { x: -120, y: 35, zoom: 1 } })
    expect([plan, edgesLayer, nodesLayer]).toEqual(['none', [], []])
    expect(front.filter((p) => p.kind === 'image').map((p) => p.at)).toEqual([
      [-520, -265],
      [-520, -265],
    ])
  })

  it('draws a dragged node and its edges over the layers where the node is now, and leaves them out of the layers', () => {
    const { plan, edgesLayer, nodesLayer, front } = twoFrames(cast, { dragged: new Set(['b']), selected: new Set(['b']), at: { b: { x: 300, y: 200 } } })
    expect(plan).toBe('all')
    expect([textsOf(nodesLayer), curvesOf(edgesLayer)]).toEqual([['甲', '次要', '丙', '次要'], []])
    // On the front: the edges' layer, b's two edges, the nodes' layer, b.
    expect(front.filter((p) => p.kind !== 'clear').map((p) => p.kind === 'image' ? 'layer' : p.kind === 'text' ? p.text : isCurve(p) ? p.path[0] : null).filter(Boolean)).toEqual(['layer', ['M', 160, 40], ['M', 460, 240], 'layer', '乙', '次要'])
  })

  it('draws the next part of the cast over what is drawn, nodes on the nodes and edges on the edges', () => {
    const first = { ...cast, nodes: cast.nodes.slice(0, 2), edges: [] }
    const { plan, edgesLayer, nodesLayer } = twoFrames(first, { nodes: cast.nodes, edges: cast.edges.slice(0, 1) })
    expect(plan).toBe('more')
    expect([textsOf(nodesLayer), curvesOf(edgesLayer).length]).toEqual([['丙', '次要'], 1])
    expect([...nodesLayer, ...edgesLayer].filter((p) => p.kind === 'clear')).toEqual([])
  })

  it('draws again only the place of a node the pointer comes onto, with all that meets it in order', () => {
    const { plan, nodesLayer, edgesLayer } = twoFrames(cast, { hovered: { node: 'a', edge: null } })
    expect(plan).toBe('parts')
    // Cleared: the node's box with room for its lifted shadow, in both layers.
    expect([nodesLayer, edgesLayer].map((layer) => layer.filter((p) => p.kind === 'clear'))).toEqual([
      [{ kind: 'clear', box: [384, 284, 192, 120] }],
      [{ kind: 'clear', box: [384, 284, 192, 120] }],
    ])
    expect(textsOf(nodesLayer)).toEqual(['甲', '次要'])
    expect(curvesOf(edgesLayer)).toEqual([[['M', 560, 340], ['C', 640, 340, 620, 340, 700, 340]]])
  })
})

describe('what a frame of the far view draws anew', () => {
  const [a, b, c] = [{ id: 'a' }, { id: 'b' }, { id: 'c' }]
  const [ab, bc] = [{ id: 'ab' }, { id: 'bc' }]
  const held = { zoom: 0.5, ratio: 1, size: { width: 800, height: 600 }, ink: 3, moved: 1, nodes: [a, b], edges: [ab], dragged: new Set(), origin: { x: 10, y: 20 }, hovered: { node: null, edge: null }, selected: new Set(['a']) }
  const want = (change) => ({ ...held, ...change })
  it.each([
    ['nothing changed', {}, { redraw: 'none' }],
    ['a pan within the half pane each way', { origin: { x: 10 - 400, y: 20 + 300 } }, { redraw: 'none' }],
    ['a pan a pixel past it', { origin: { x: 10 + 401, y: 20 } }, { redraw: 'all' }],
    ['a pan a pixel past it upwards', { origin: { x: 10, y: 20 - 301 } }, { redraw: 'all' }],
    ['a zoom step', { zoom: 0.55 }, { redraw: 'all' }],
    ['another ink', { ink: 4 }, { redraw: 'all' }],
    ['nodes moved', { moved: 2 }, { redraw: 'all' }],
    ['the cast rebuilt', { nodes: [{ id: 'a' }, b], edges: [ab] }, { redraw: 'all' }],
    ['the cast in another order', { nodes: [b, a], edges: [ab] }, { redraw: 'all' }],
    ['the cast cut short', { nodes: [a], edges: [ab] }, { redraw: 'all' }],
    ['more of the cast with a node selected', { nodes: [a, b, c], edges: [ab, bc] }, { redraw: 'all' }],
    ['the pane resized', { size: { width: 800, height: 601 } }, { redraw: 'all' }],
    ['another screen density', { ratio: 2 }, { redraw: 'all' }],
    ['a drag begun', { dragged: new Set(['b']) }, { redraw: 'all' }],
    ['a node hovered', { hovered: { node: 'b', edge: null } }, { redraw: 'parts', nodes: ['b'], edges: [] }],
    ['an edge hovered', { hovered: { node: null, edge: 'e' } }, { redraw: 'parts', nodes: [], edges: ['e'] }],
    ['another selected', { selected: new Set(['c']) }, { redraw: 'parts', nodes: ['a', 'c'], edges: [] }],
    ['none selected', { selected: new Set() }, { redraw: 'parts', nodes: ['a'], edges: [] }],
  ])('%s', (_, change, plan) => expect(planFrame(held, want(change))).toEqual(plan))

  it('takes only the newcomers when more of the cast comes and none is selected', () => {
    const none = { ...held, selected: new Set() }
    expect(planFrame(none, { ...none, nodes: [a, b, c], edges: [ab] })).toEqual({ redraw: 'more', nodesFrom: 2, edgesFrom: 1 })
    expect(planFrame(none, { ...none, edges: [ab, bc] })).toEqual({ redraw: 'more', nodesFrom: 2, edgesFrom: 1 })
    expect(planFrame(none, { ...none, nodes: [a, b, c], hovered: { node: 'a', edge: null } })).toEqual({ redraw: 'all' })
  })

  it('draws all of it the first time, and again once a drag ends', () => {
    expect(planFrame(null, held)).toEqual({ redraw: 'all' })
    expect(planFrame({ ...held, dragged: new Set(['a']) }, held)).toEqual({ redraw: 'all' })
    expect(planFrame({ ...held, hovered: { node: 'b', edge: null } }, want({ hovered: { node: 'c', edge: null } }))).toEqual({ redraw: 'parts', nodes: ['b', 'c'], edges: [] })
  })
})
