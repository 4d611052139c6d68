// The relationship graph of a book of 150 characters: drawn in parts and, out of view, not at
// all; whatever is in view must be drawn as the graph of a small book draws it.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { goTo, openApp, openBook, seedBook } from '../support/app'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  ;({ browser, page } = await openApp(baseUrl))
  await page.setViewportSize({ width: 1200, height: 800 })
})
afterAll(async () => {
  await browser?.close()
})

const CHARACTERS = 150
const RELATIONSHIPS = 220
// What an edge of each trust level looks like: stroke, width, opacity, dashes running.
const EDGE_LOOK = {
  '-10': ['#C96B6B', '3', '0.9', true],
  '-8': ['#C96B6B', '3', '0.9', true],
  '-7': ['#C96B6B', '2.5', '0.7', false],
  '-5': ['#C96B6B', '2.5', '0.7', false],
  '-4': ['#8C867F', '2', '0.5', false],
  '-3': ['#8C867F', '2', '0.5', false],
  '0': ['#8C867F', '1.5', '0.5', false],
  '2': ['#8C867F', '1.5', '0.5', false],
  '3': ['#8C867F', '2', '0.5', false],
  '5': ['#6B9B7A', '2.5', '0.7', false],
  '7': ['#6B9B7A', '2.5', '0.7', false],
  '8': ['#6B9B7A', '3', '0.9', true],
  '9': ['#6B9B7A', '3', '0.9', true],
}
const TRUSTS = Object.keys(EDGE_LOOK).map(Number)
const ROLES = { protagonist: '主角', antagonist: '反派', supporting: '配角', minor: '次要', mentioned: '提及' }

// Seeds through the real handler from the page, many calls in flight.
async function seedCast(bookId) {
  return page.evaluate(
    async ([bookId, characters, relationships, trusts, roles]) => {
      const invoke = (cmd, args) => window.__penlark.invoke(cmd, args)
      const ids = []
      for (let i = 0; i < characters; i += 1) {
        ids.push(
          await invoke('create_character', {
            bookId,
            name: `角色${i}`,
            roleType: roles[i % roles.length],
            importance: 1 + (i % 5),
            appearance: null,
            personality: null,
            background: null,
          }),
        )
      }
      const made = []
      for (let i = 0; i < relationships; i += 1) {
        // A pair holds one relationship: a hub with 70, then each character to the one 75 on.
        const from = i < 70 ? ids[0] : ids[i - 70]
        const to = i < 70 ? ids[i + 1] : ids[(i - 70 + 75) % characters]
        const trust = trusts[i % trusts.length]
        // Every 17th has no relation type, and so no label.
        const type = i % 17 === 5 ? '' : `关系${i}`
        made.push(
          invoke('create_character_relationship', {
            request: { book_id: bookId, from_character_id: from, to_character_id: to, relation_type: type, trust_level: trust, description: null, source_chapter_id: null, source_chapter_index: null },
          }).then((id) => ({ id: String(id), type, trust, from, to })),
        )
      }
      return { ids, relationships: await Promise.all(made) }
    },
    [bookId, CHARACTERS, RELATIONSHIPS, TRUSTS, Object.keys(ROLES)],
  )
}

// What the page draws now: per node its name and role label or nothing, per edge its path's
// look and label or nothing, and the boxes on screen of both.
function drawn() {
  return page.evaluate(() => {
    // Dashed and running (true), solid and still (false), or anything between (its parts).
    const running = (path) => {
      const style = getComputedStyle(path)
      // As drawn, whatever any style sheet says: dashes of 10, one cycle a second.
      const dash = style.strokeDasharray.replace('px', '')
      const ours = /relationship-dash/.test(style.animationName) && style.animationDuration === '1s'
      if (dash === '10' && ours && style.animationPlayState === 'running') return true
      if (dash === 'none' && style.animationName === 'none') return false
      return [dash, ours ? 'cycle' : style.animationName, style.animationPlayState].join()
    }
    const hex = (rgb) => `#${rgb.match(/\d+/g).slice(0, 3).map((v) => Number(v).toString(16).padStart(2, '0').toUpperCase()).join('')}`
    const pane = document.querySelector('.vue-flow').getBoundingClientRect()
    const nodes = {}
    for (const wrapper of document.querySelectorAll('.vue-flow__node')) {
      const node = wrapper.querySelector('.character-node')
      const r = wrapper.getBoundingClientRect()
      nodes[wrapper.dataset.id] = {
        box: { x: r.left, y: r.top, width: r.width, height: r.height },
        name: node?.querySelector('.character-node__name').textContent ?? null,
        role: node?.querySelector('.character-node__role').textContent ?? null,
      }
    }
    const edges = {}
    for (const wrapper of document.querySelectorAll('.vue-flow__edge')) {
      const id = wrapper.dataset.id
      const path = wrapper.querySelector('.relationship-edge__path')
      const label = document.querySelector(`[data-edge-label="${id}"]`)
      const box = path?.getBoundingClientRect()
      edges[id] = path
        ? {
            // As painted, whatever any style sheet says.
            look: [hex(getComputedStyle(path).stroke), getComputedStyle(path).strokeWidth.replace('px', ''), path.getAttribute('opacity'), running(path)],
            // A label left hidden after a move, or not laid out at all, counts as none.
            label: label && getComputedStyle(label).visibility === 'visible' && label.getClientRects().length > 0 ? [...label.children].map((c) => c.textContent.trim()) : null,
            box: { x: box.left, y: box.top, width: box.width, height: box.height },
          }
        : null
    }
    const zoom = Number(document.querySelector('.vue-flow__transformationpane').style.transform.match(/scale\(([-\d.e]+)\)/)[1])
    return { pane: { x: pane.left, y: pane.top, width: pane.width, height: pane.height }, zoom, nodes, edges, drawing: document.querySelector('[data-graph-drawing]') !== null, moving: document.querySelector('.character-graph--moving') !== null }
  })
}
const settled = async () => {
  await page.waitForFunction(() => document.querySelector('.vue-flow__edge') && !document.querySelector('[data-graph-drawing], .character-graph--moving'))
  await page.waitForTimeout(400)
  return drawn()
}
// A point of the pane with no node, edge or label on it.
const bareAt = () =>
  page.evaluate(() => {
    const box = document.querySelector('.vue-flow').getBoundingClientRect()
    for (let y = box.bottom - 200; y > box.top + 60; y -= 13)
      for (let x = box.right - 260; x > box.left + 60; x -= 17) {
        const hit = document.elementFromPoint(x, y)
        if (hit?.closest('.vue-flow__pane') && !hit.closest('.vue-flow__node, .vue-flow__edge, .relationship-edge__label')) return { x, y }
      }
    return null
  })
const meets = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

function expectDrawnAsSmall(state, cast, ids) {
  for (const [i, id] of ids.entries()) {
    const node = state.nodes[id]
    if (!meets(node.box, state.pane)) continue
    expect([id, node.name, node.role]).toEqual([id, `角色${i}`, Object.values(ROLES)[i % 5]])
  }
  for (const r of cast.relationships) {
    const edge = state.edges[r.id]
    if (edge === undefined) throw new Error(`edge ${r.id} is not in the graph`)
    // An edge drawn as nothing must be out of view: its two nodes' box does not meet the pane.
    if (edge === null) {
      const a = state.nodes[r.from].box
      const b = state.nodes[r.to].box
      const x = Math.min(a.x, b.x)
      const y = Math.min(a.y, b.y)
      const box = { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y }
      expect([r.id, meets(box, state.pane)]).toEqual([r.id, false])
      continue
    }
    // A label's 12-px text smaller on screen than 9 px cannot be read, and is not drawn; that
    // far away, running dashes hold still.
    const readable = state.zoom * 12 >= 9
    const [stroke, width, opacity, running] = EDGE_LOOK[r.trust]
    if (readable || !running) expect([r.id, ...edge.look]).toEqual([r.id, stroke, width, opacity, running])
    else expect([r.id, ...edge.look]).toEqual([r.id, stroke, width, opacity, '10,cycle,paused'])
    expect([r.id, edge.label]).toEqual([r.id, r.type === '' || !readable ? null : [r.type, String(r.trust)]])
  }
}

// From afar the graph is drawn on a canvas over its own unseen boxes. What it shows is compared
// with what those boxes show when painted instead, pixel by pixel over the pane's middle (clear
// of the controls and the mini-map): the share of pixels whose colour differs by more than 48 in
// a channel from every pixel around the same place in the other picture. The running dashes
// hold still where they paused, which the canvas does not follow: a few thin lines of pixels.
const SHOWN_BOXES = `.character-graph--far .vue-flow__nodes, .character-graph--far .vue-flow__edges { opacity: 1 !important } .character-graph__far { display: none !important }`
async function farAgainstBoxes() {
  const pane = await page.locator('.vue-flow').boundingBox()
  const clip = { x: pane.x + 80, y: pane.y + 20, width: pane.width - 320, height: pane.height - 200 }
  await page.mouse.move(1, 1)
  const shot = async () => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    return (await page.screenshot({ clip })).toString('base64')
  }
  const canvas = await shot()
  await page.addStyleTag({ content: SHOWN_BOXES }).then((tag) => tag.evaluate((t) => t.setAttribute('data-shown-boxes', '')))
  const boxes = await shot()
  await page.evaluate(() => document.querySelector('[data-shown-boxes]').remove())
  return page.evaluate(
    async ([a, b]) => {
      const read = async (png) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob())
        const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d')
        c.drawImage(bitmap, 0, 0)
        return c.getImageData(0, 0, bitmap.width, bitmap.height)
      }
      const [one, other] = [await read(a), await read(b)]
      const { width, height } = one
      const near = (p, q, x, y) => {
        for (let dy = -1; dy <= 1; dy += 1)
          for (let dx = -1; dx <= 1; dx += 1) {
            const xx = Math.min(width - 1, Math.max(0, x + dx))
            const yy = Math.min(height - 1, Math.max(0, y + dy))
            const j = (yy * width + xx) * 4
            const i = (y * width + x) * 4
            if (Math.abs(p.data[i] - q.data[j]) <= 48 && Math.abs(p.data[i + 1] - q.data[j + 1]) <= 48 && Math.abs(p.data[i + 2] - q.data[j + 2]) <= 48) return true
          }
        return false
      }
      let differing = 0
      let inked = 0
      const ground = [one.data[0], one.data[1], one.data[2]]
      for (let y = 0; y < height; y += 1)
        for (let x = 0; x < width; x += 1) {
          const i = (y * width + x) * 4
          if (Math.abs(other.data[i] - ground[0]) + Math.abs(other.data[i + 1] - ground[1]) + Math.abs(other.data[i + 2] - ground[2]) > 30) inked += 1
          if (!near(one, other, x, y) || !near(other, one, x, y)) differing += 1
        }
      return { differing: differing / (width * height), inked: inked / (width * height) }
    },
    [canvas, boxes],
  )
}

describe('the relationship graph of a large cast', () => {
  it('draws in parts, then everything in view as a small graph does, after zooming in and after panning', async () => {
    const bookId = await seedBook(page, '群像')
    const cast = await seedCast(bookId)
    await openBook(page, '群像')
    await goTo(page, '/analysis/relationships')

    // The first part comes before the rest.
    const counts = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = []
          const look = () => {
            const n = document.querySelectorAll('.vue-flow__node').length
            if (n > 0 && seen.at(-1) !== n) seen.push(n)
            if (n > 0 && !document.querySelector('[data-graph-drawing]')) resolve(seen)
            else requestAnimationFrame(look)
          }
          look()
        }),
    )
    expect(counts[0]).toBeLessThan(CHARACTERS)
    expect(counts.at(-1)).toBe(CHARACTERS)

    // Fitted, the whole cast is in view and every edge is drawn.
    const open = await settled()
    expect(Object.keys(open.nodes)).toHaveLength(CHARACTERS)
    expect(Object.keys(open.edges)).toHaveLength(RELATIONSHIPS)
    expect(Object.values(open.edges).filter((e) => e === null)).toHaveLength(0)
    expectDrawnAsSmall(open, cast, cast.ids)

    // Zoomed in on a corner and dragged across: what is in view is drawn whole, what is far out
    // of it not at all.
    const pane = open.pane
    for (let i = 0; i < 10; i += 1) {
      await page.mouse.move(pane.x + pane.width * 0.3, pane.y + pane.height * 0.3)
      await page.mouse.wheel(0, -120)
      await page.waitForTimeout(60)
    }
    const zoomed = await settled()
    expectDrawnAsSmall(zoomed, cast, cast.ids)
    const bare = await bareAt()
    expect(bare).not.toBeNull()
    await page.mouse.move(bare.x, bare.y)
    await page.mouse.down()
    for (let i = 1; i <= 12; i += 1) await page.mouse.move(bare.x - i * 70, bare.y - i * 45)
    await page.mouse.up()
    const panned = await settled()
    expectDrawnAsSmall(panned, cast, cast.ids)
    // Far: more than half the pane's size beyond it (what lies nearer is drawn ahead of a move).
    const far = Object.values(panned.nodes).filter(
      (n) =>
        n.box.x > pane.x + pane.width * 1.6 ||
        n.box.x + n.box.width < pane.x - pane.width * 0.6 ||
        n.box.y > pane.y + pane.height * 1.6 ||
        n.box.y + n.box.height < pane.y - pane.height * 0.6,
    )
    expect(far.length).toBeGreaterThan(0)
    expect(far.filter((n) => n.name !== null)).toHaveLength(0)
    expect(Object.values(panned.edges).filter((e) => e === null).length).toBeGreaterThan(0)

    // Fitted again: all of it is in view and drawn.
    await page.locator('.vue-flow__controls-fitview').click()
    const fitted = await settled()
    expect(Object.values(fitted.edges).filter((e) => e === null)).toHaveLength(0)
    expect(Object.values(fitted.nodes).filter((n) => n.name === null)).toHaveLength(0)
    expectDrawnAsSmall(fitted, cast, cast.ids)

    // Zoomed out until a label's text is under 9 px, and in again just past it: the labels go,
    // and come back, and everything else stays drawn.
    const zoomOut = page.locator('.vue-flow__controls-zoomout')
    while ((await drawn()).zoom * 12 >= 9) await zoomOut.click()
    const small = await settled()
    expect(small.zoom).toBeLessThan(0.75)
    expect(Object.values(small.edges).filter((e) => e?.label)).toHaveLength(0)
    expectDrawnAsSmall(small, cast, cast.ids)
    // From afar the canvas shows the graph as its boxes would: drawn whole, shifted by a short
    // pan, with a node selected by a click (which the boxes still take), and on the dark theme.
    const afar = [await farAgainstBoxes()]
    const ground = await bareAt()
    await page.mouse.move(ground.x, ground.y)
    await page.mouse.down()
    for (let i = 1; i <= 6; i += 1) await page.mouse.move(ground.x - i * 15, ground.y - i * 10)
    await page.mouse.up()
    afar.push(await farAgainstBoxes())
    const hub = (await drawn()).nodes[cast.ids[0]].box
    const clicked = page.waitForEvent('console', { predicate: (m) => m.text().startsWith('点击角色:'), timeout: 5000 })
    await page.mouse.click(hub.x + hub.width / 2, hub.y + hub.height / 2)
    await clicked
    afar.push(await farAgainstBoxes())
    // On the dark theme too, and back.
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'))
    afar.push(await farAgainstBoxes())
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'reading'))
    for (const look of afar) {
      expect(look.inked).toBeGreaterThan(0.05)
      expect(look.differing).toBeLessThan(0.01)
    }
    const zoomIn = page.locator('.vue-flow__controls-zoomin')
    while ((await drawn()).zoom * 12 < 9) await zoomIn.click()
    const readableAgain = await settled()
    expect(Object.values(readableAgain.edges).filter((e) => e?.label).length).toBeGreaterThan(0)
    expectDrawnAsSmall(readableAgain, cast, cast.ids)
  })
})
