// The style of a text drawn in a table's fixed colour (with the class "fixed-ink"): `light` as
// the table gives it, `dark` for the dark theme, whose ground the light value does not read on.
export function fixedInk(light, dark, style = {}) {
  return { '--fixed-ink': light, '--fixed-ink-dark': dark ?? light, ...style }
}
