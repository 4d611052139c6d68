// Text contrast as WCAG 2 defines it, measured in the page: each visible element's own text
// against the background it is drawn on (the backgrounds under it composed from the root up).

// Runs in the page. Answers every visible text with where it is, its text, its colours, the
// ratio and the threshold it must reach (4.5:1, or 3:1 for large text); `kind` is "text", or
// "placeholder" for an empty field's placeholder. Disabled controls and texts over a picture
// are left out (their background is not one colour); over a gradient of plain colours the
// text is measured against each of its stops and the worst one counts.
function measureInPage() {
  // "rgb()"/"rgba()", or "color(srgb …)" with channels from 0 to 1 (what a mixed colour
  // computes to).
  const parse = (text) => {
    const srgb = /color\(srgb ([^)]+)\)/.exec(text)
    if (srgb) {
      const [r, g, b, a = 1] = srgb[1].split(/[\s/]+/).filter(Boolean).map(Number)
      return { r: r * 255, g: g * 255, b: b * 255, a }
    }
    const m = /rgba?\(([^)]+)\)/.exec(text)
    if (!m) return null
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number)
    return { r, g, b, a }
  }
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  })
  const luminance = ({ r, g, b }) => {
    const lin = (v) => {
      const c = v / 255
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
    }
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
  }
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }
  // The colours of a gradient made of plain colour stops; null for a picture or anything else.
  const stops = (image) => {
    if (!/^(repeating-)?(linear|radial|conic)-gradient\(/.test(image) || image.includes('url(')) return null
    const found = image.match(/rgba?\([^)]+\)|color\(srgb [^)]+\)/g)
    return found ? found.map(parse) : null
  }
  // The colours that may be drawn under an element: its own background and its ancestors',
  // composed from the page's white canvas up, one candidate per gradient stop; null when a
  // picture is among them.
  const backdrops = (el) => {
    const layers = []
    for (let node = el; node; node = node.parentElement) {
      const style = getComputedStyle(node)
      const colour = parse(style.backgroundColor)
      if (style.backgroundImage !== 'none') {
        const gradient = stops(style.backgroundImage)
        if (!gradient) return null
        layers.push(gradient)
        if (gradient.every((c) => c.a >= 1)) break
      }
      if (colour && colour.a > 0) layers.push([colour])
      if (colour && colour.a >= 1) break
    }
    let under = [{ r: 255, g: 255, b: 255, a: 1 }]
    for (const layer of layers.reverse()) under = under.flatMap((u) => layer.map((top) => over(top, u)))
    return under
  }
  const opacity = (el) => {
    let value = 1
    for (let node = el; node; node = node.parentElement) value *= Number(getComputedStyle(node).opacity)
    return value
  }
  const field = (el) => el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement
  const ownText = (el) => {
    if (field(el)) return el.value
    let text = ''
    for (const node of el.childNodes) if (node.nodeType === Node.TEXT_NODE) text += node.textContent
    return text
  }
  // Pictures of emoji keep their own colours.
  const visibleText = (text) => text.replace(/[\p{Extended_Pictographic}\uFE0F\u200D\s]/gu, '')
  const rgb = (c) => `rgb(${Math.round(c.r)}, ${Math.round(c.g)}, ${Math.round(c.b)})`
  const where = (el) =>
    el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '')
  const all = []
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('svg, canvas, [aria-hidden="true"], :disabled, [aria-disabled="true"]')) continue
    const style = getComputedStyle(el)
    if (style.visibility !== 'visible' || el.getClientRects().length === 0) continue
    const texts = []
    const own = visibleText(ownText(el))
    if (own) texts.push(['text', own, style.color])
    if (field(el) && !el.value && visibleText(el.placeholder ?? ''))
      texts.push(['placeholder', visibleText(el.placeholder), getComputedStyle(el, '::placeholder').color])
    if (texts.length === 0) continue
    const alpha = opacity(el)
    if (alpha === 0) continue
    const under = backdrops(el)
    if (!under) continue
    const size = Number.parseFloat(style.fontSize)
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700)
    for (const [kind, text, colour] of texts) {
      const ink = parse(colour)
      if (!ink) continue
      let worst = null
      for (const ground of under) {
        const value = ratio(over({ ...ink, a: ink.a * alpha }, ground), ground)
        if (!worst || value < worst.value) worst = { value, ground }
      }
      all.push({
        kind,
        where: where(el),
        text: text.slice(0, 20),
        color: colour,
        background: rgb(worst.ground),
        ratio: Math.round(worst.value * 100) / 100,
        threshold: large ? 3 : 4.5,
      })
    }
  }
  return all
}

// Every measured text of the page (see measureInPage).
export function contrastTable(page) {
  return page.evaluate(measureInPage)
}

// The texts below their threshold (placeholders left out), without the threshold.
export async function lowContrastTexts(page) {
  const table = await contrastTable(page)
  return table.filter((t) => t.kind === 'text' && t.ratio < t.threshold).map(({ kind, threshold, ...t }) => t)
}

// Texts in a table's fixed colour (class "fixed-ink") whose drawn colour is not the one the
// theme gives them: the table's colour, or its dark value in the dark theme. Another rule
// that wins over the class would draw them in the body colour.
export function fixedInkMisses(page) {
  return page.evaluate(() => {
    const dark = document.documentElement.getAttribute('data-theme') === 'dark'
    const resolve = (value) => {
      const probe = document.createElement('i')
      probe.style.color = value
      document.body.append(probe)
      const colour = getComputedStyle(probe).color
      probe.remove()
      return colour
    }
    const misses = []
    for (const el of document.querySelectorAll('.fixed-ink')) {
      if (el.getClientRects().length === 0) continue
      const style = getComputedStyle(el)
      const light = style.getPropertyValue('--fixed-ink').trim()
      const wanted = resolve((dark && style.getPropertyValue('--fixed-ink-dark').trim()) || light)
      if (style.color !== wanted) misses.push({ text: el.textContent.trim().slice(0, 20), color: style.color, wanted })
    }
    return misses
  })
}

// The graph's drawn parts that carry no text, each against what it is drawn on: the zoom
// controls' icons on their buttons, the mini-map's nodes on the mini-map, and the grounds of
// the buttons, the mini-map and the nodes against the canvas (the graph's own background).
export function graphContrast(page) {
  return page.evaluate(() => {
    // "rgb()"/"rgba()", or "color(srgb …)" with channels from 0 to 1 (what a mixed colour
    // computes to).
    const parse = (text) => {
      const srgb = /color\(srgb ([^)]+)\)/.exec(text)
      if (srgb) {
        const [r, g, b, a = 1] = srgb[1].split(/[\s/]+/).filter(Boolean).map(Number)
        return { r: r * 255, g: g * 255, b: b * 255, a }
      }
      const m = /rgba?\(([^)]+)\)/.exec(text)
      if (!m) return null
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number)
      return { r, g, b, a }
    }
    const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)
    const luminance = ({ r, g, b }) => 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
    const ratio = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
      return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100
    }
    const ground = (el) => {
      for (let node = el; node; node = node.parentElement) {
        const c = parse(getComputedStyle(node).backgroundColor)
        if (c && c.a > 0) return c
      }
      return { r: 255, g: 255, b: 255, a: 1 }
    }
    const graph = document.querySelector('.character-graph')
    if (!graph) return []
    const canvas = ground(graph)
    const pairs = []
    const add = (what, ink, under) => pairs.push({ what, ink: getColour(ink), ground: getColour(under), ratio: ratio(ink, under) })
    const getColour = (c) => `rgb(${c.r}, ${c.g}, ${c.b})`
    for (const button of graph.querySelectorAll('.vue-flow__controls-button')) {
      const name = button.getAttribute('title') ?? button.className
      const face = ground(button)
      const icon = button.querySelector('svg')
      add(`control ${name}: icon`, parse(getComputedStyle(icon).fill), face)
      add(`control ${name}: button on canvas`, face, canvas)
    }
    const map = graph.querySelector('.vue-flow__minimap')
    if (map) {
      const face = ground(map)
      add('mini-map on canvas', face, canvas)
      for (const node of map.querySelectorAll('.vue-flow__minimap-node'))
        add(`mini-map node ${node.getAttribute('class').replace('vue-flow__minimap-node', '').trim()}`, parse(getComputedStyle(node).fill), face)
    }
    for (const node of graph.querySelectorAll('.character-node')) {
      const style = getComputedStyle(node)
      const colours = style.backgroundImage === 'none' ? [parse(style.backgroundColor)] : (style.backgroundImage.match(/rgba?\([^)]+\)|color\(srgb [^)]+\)/g) ?? []).map(parse)
      for (const c of colours) add(`node ${node.dataset.nodeName} on canvas`, c, canvas)
    }
    return pairs
  })
}

// Transitions and animations end at once, so a measure sees the screen as it settles.
export function stillPage(page) {
  return page.addStyleTag({
    content: '*, *::before, *::after { transition: none !important; animation: none !important; }',
  })
}
