// Key-down matching for the layout's shortcuts. A shortcut is { key, ctrl, shift, alt, run }:
// Ctrl accepts Ctrl or Cmd; Shift and Alt must be held exactly when asked for.
export function matchShortcut(shortcuts, event) {
  for (const shortcut of shortcuts) {
    if (String(event.key).toLowerCase() !== shortcut.key.toLowerCase()) continue
    const ctrlHeld = event.ctrlKey || event.metaKey
    if (Boolean(shortcut.ctrl) !== ctrlHeld) continue
    if (Boolean(shortcut.shift) !== event.shiftKey) continue
    if (Boolean(shortcut.alt) !== event.altKey) continue
    return shortcut
  }
  return null
}
