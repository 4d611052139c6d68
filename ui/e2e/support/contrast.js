// Text contrast as WCAG 2 defines it, measured in the page: each visible element's own text
// against the background it is drawn on (the backgrounds under it composed from the root up).

// Runs in the page. Answers, for each visible text below its threshold (4.5:1, or 3:1 for
// large text), where it is, its text, its colours and the ratio. Disabled controls and
// texts over a picture or gradient are left out (their background is not one colour).
function measureInPage() {
  const parse = (text) => {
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
  // The colour drawn under an element: its own background and its ancestors', composed from
  // the page's white canvas up; null when a picture or gradient is among them.
  const backdrop = (el) => {
    const layers = []
    for (let node = el; node; node = node.parentElement) {
      const style = getComputedStyle(node)
      if (style.backgroundImage !== 'none') return null
      const colour = parse(style.backgroundColor)
      if (colour && colour.a > 0) layers.push(colour)
      if (colour && colour.a >= 1) break
    }
    return layers.reverse().reduce((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 })
  }
  const opacity = (el) => {
    let value = 1
    for (let node = el; node; node = node.parentElement) value *= Number(getComputedStyle(node).opacity)
    return value
  }
  const ownText = (el) => {
    if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return el.value
    let text = ''
    for (const node of el.childNodes) if (node.nodeType === Node.TEXT_NODE) text += node.textContent
    return text
  }
  const low = []
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('svg, canvas, [aria-hidden="true"], :disabled, [aria-disabled="true"]')) continue
    // Pictures of emoji keep their own colours.
    const text = ownText(el).replace(/[\p{Extended_Pictographic}\uFE0F\u200D\s]/gu, '')
    if (!text) continue
    const style = getComputedStyle(el)
    if (style.visibility !== 'visible' || el.getClientRects().length === 0) continue
    const alpha = opacity(el)
    if (alpha === 0) continue
    const under = backdrop(el)
    const ink = parse(style.color)
    if (!under || !ink) continue
    const drawn = over({ ...ink, a: ink.a * alpha }, under)
    const size = Number.parseFloat(style.fontSize)
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700)
    const value = ratio(drawn, under)
    if (value < (large ? 3 : 4.5)) {
      low.push({
        where: el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : ''),
        text: text.slice(0, 20),
        color: style.color,
        background: `rgb(${Math.round(under.r)}, ${Math.round(under.g)}, ${Math.round(under.b)})`,
        ratio: Math.round(value * 100) / 100,
      })
    }
  }
  return low
}

export function lowContrastTexts(page) {
  return page.evaluate(measureInPage)
}

// Transitions and animations end at once, so a measure sees the screen as it settles.
export function stillPage(page) {
  return page.addStyleTag({
    content: '*, *::before, *::after { transition: none !important; animation: none !important; }',
  })
}
