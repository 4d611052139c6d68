// What is drawn a part at a time (a long chapter's lines, a long list's cards) sizes each part by
// what the last one cost: as many items as fit `budget` ms at the last part's cost per item,
// between `fewest` and `most` (`part` when no `most` is given).
export function nextPartSize(items, cost, { part, budget, fewest = 1, most = part }) {
  const fit = cost > 0 ? Math.floor((items * budget) / cost) : most
  return Math.max(fewest, Math.min(most, fit))
}

// Calls `run` just after the next frame is painted (a message posted from the frame's callback
// runs once the frame is on screen, so the time between two calls holds the layout and paint of
// what the first one put in). Answers a function that cancels it.
export function afterNextPaint(run) {
  const channel = new MessageChannel()
  let live = true
  channel.port1.onmessage = () => {
    channel.port1.close()
    if (live) run()
  }
  const frame = requestAnimationFrame(() => channel.port2.postMessage(null))
  return () => {
    live = false
    cancelAnimationFrame(frame)
    channel.port1.close()
  }
}
