// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { nodeDegrees, radialLayout } from '../components/relationships/radialLayout'
import { edgeStyle } from '../components/relationships/edgeStyle'
import { edgeGeometry } from '../components/relationships/edgePath'
import { labelsReadable } from '../components/relationships/graphView'

const edge = (source, target) => ({ source, target })

describe('radial layout', () => {
  it('centres a single node', () => {
    expect(radialLayout(['a'], []).get('a')).toEqual({ x: 420, y: 310 })
  })

  it('puts the first of two equal hubs at the centre and the other to the right at 220', () => {
    const p = radialLayout(['a', 'b'], [edge('a', 'b')])
    expect(p.get('a')).toEqual({ x: 420, y: 310 })
    expect(p.get('b').x).toBeCloseTo(500 + 220 - 80)
    expect(p.get('b').y).toBeCloseTo(350 - 40)
  })

  it('takes the most connected node as hub and closes its slot', () => {
    const ids = ['a', 'b', 'c', 'd']
    const p = radialLayout(ids, [edge('c', 'a'), edge('c', 'b'), edge('c', 'd')])
    expect(p.get('c')).toEqual({ x: 420, y: 310 })
    // a, b, d take slots 0, 1, 2 of three, each at radius 220 (degree 1).
    expect(p.get('a').x).toBeCloseTo(640)
    expect(p.get('b').x).toBeCloseTo(500 + Math.cos((2 * Math.PI) / 3) * 220 - 80)
    expect(p.get('d').y).toBeCloseTo(350 + Math.sin((4 * Math.PI) / 3) * 220 - 40)
  })

  it('ignores edges to nodes outside the graph and counts a self-loop twice', () => {
    const degree = nodeDegrees(['a', 'b'], [edge('a', 'ghost'), edge('b', 'b')])
    expect([...degree]).toEqual([['a', 0], ['b', 2]])
  })
})

describe('edge style by trust', () => {
  it.each([
    [-8, { stroke: '#C96B6B', width: 3, opacity: 0.9, animated: true }],
    [4, { stroke: '#8C867F', width: 2, opacity: 0.5, animated: false }],
    [5, { stroke: '#6B9B7A', width: 2.5, opacity: 0.7, animated: false }],
    [9, { stroke: '#6B9B7A', width: 3, opacity: 0.9, animated: true }],
    [0, { stroke: '#8C867F', width: 1.5, opacity: 0.5, animated: false }],
  ])('trust %i', (t, expected) => expect(edgeStyle(t)).toEqual(expected))
})

describe('edge path', () => {
  it('runs right to left for a target to the right', () => {
    const g = edgeGeometry({ x: 0, y: 0 }, { x: 400, y: 100 })
    expect(g.path).toBe('M 80 0 C 160 0, 240 100, 320 100')
    expect(g.label).toEqual({ x: 200, y: 50 })
  })

  it('connects vertically when the distances are equal', () => {
    expect(edgeGeometry({ x: 0, y: 0 }, { x: 100, y: 100 })).toMatchObject({ from: 'bottom', to: 'top' })
    expect(edgeGeometry({ x: 0, y: 0 }, { x: 100, y: -100 })).toMatchObject({ from: 'top', to: 'bottom' })
  })
})

describe('edge labels by zoom', () => {
  // 12-px text is read down to 9 px on screen: a zoom of 0.75.
  it.each([
    [2, true],
    [1, true],
    [0.75, true],
    [0.7499, false],
    [0.5, false],
    [0.2, false],
  ])('at zoom %f a label is drawn: %s', (zoom, drawn) => {
    expect(labelsReadable(zoom)).toBe(drawn)
  })
})
