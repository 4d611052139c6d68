// Form values of a writing tool: an object from field key to text; several choices are kept
// joined by "," without blanks.

export function splitChoices(value) {
  return String(value ?? '')
    .split(',')
    .filter((part) => part !== '')
}

// Ticks or unticks one option of a multiple choice.
export function toggleChoice(value, option) {
  const parts = splitChoices(value)
  const at = parts.indexOf(option)
  if (at >= 0) parts.splice(at, 1)
  else parts.push(option)
  return parts.join(',')
}

// The starting values: every node's non-empty default, a display note's text among them.
export function initialValues(nodes) {
  const values = {}
  for (const node of nodes ?? []) if (node.default_value) values[node.node_id] = node.default_value
  return values
}

// Fields in `sort` order; equal sorts keep the order received.
export function sortedNodes(nodes) {
  return [...(nodes ?? [])].sort((a, b) => (a.sort ?? 0) - (b.sort ?? 0))
}

// The label of the first required field, in the order received, that is missing or blank.
export function firstMissingLabel(nodes, values) {
  for (const node of nodes ?? []) {
    if (!node.is_required) continue
    const value = values[node.node_id]
    if (value == null || String(value).trim() === '') return node.label
  }
  return null
}
