// Keys pressed from a place in an editable root, as e2e/support/caretPlaces.js counts places,
// two frames after each so that the page has drawn what the key did; the place they reach.
export const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

export async function pressIn(page, root, at, keys) {
  await page.evaluate(([root, at]) => window.caretPlaces.place(document.querySelector(root), at), [root, at])
  await frames(page)
  for (const k of keys) {
    await page.keyboard.press(k)
    await frames(page)
  }
  return page.evaluate((root) => window.caretPlaces.caretIn(document.querySelector(root)), root)
}
