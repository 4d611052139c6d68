// How a relationship's trust level looks on the graph.
export function edgeStyle(trust) {
  const t = Number(trust) || 0
  const a = Math.abs(t)
  let stroke = '#8C867F'
  if (t >= 5) stroke = '#6B9B7A'
  else if (t <= -5) stroke = '#C96B6B'
  let width = 1.5
  if (a >= 8) width = 3
  else if (a >= 5) width = 2.5
  else if (a >= 3) width = 2
  let opacity = 0.5
  if (a >= 8) opacity = 0.9
  else if (a >= 5) opacity = 0.7
  return { stroke, width, opacity, animated: a >= 8 }
}

// Text and background of the trust chip in an edge's label; null means the neutral tokens.
export function edgeTrustChip(trust) {
  const t = Number(trust) || 0
  if (t >= 5) return { color: '#6b9b7a', dark: '#8cb197', background: '#6b9b7a26' }
  if (t <= -5) return { color: '#c96b6b', dark: '#d89494', background: '#c96b6b26' }
  return null
}
