// Command arguments leave out members whose value is absent (undefined); null stays null,
// because the native side reads an explicit null as "none" but some commands refuse it.
export function withoutAbsent(fields) {
  const out = {}
  for (const [key, value] of Object.entries(fields)) {
    if (value !== undefined) out[key] = value
  }
  return out
}
