// What the service-screen stories share: the app opened on a quiet screen with the service's
// picture host answered in the browser (nothing leaves the machine), and scripted records.
import { expect } from 'vitest'
import { openApp, goTo, routeOf } from '../support/app'

export const PICTURE_ORIGIN = 'https://writing.penlark.invalid'
// A 1×1 transparent PNG.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
)

export async function openScreen(baseUrl, path) {
  const { browser, page } = await openApp(baseUrl, { path: '/books' })
  // The stored sign-in was written after the page had started; a reload lets the stores
  // read it.
  await page.reload()
  await browser.context.route(`${PICTURE_ORIGIN}/**`, (route) =>
    route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL }),
  )
  // A hash set while the reloaded router is still making its first move can be overridden by
  // it on a loaded machine, so ask again until the address holds.
  for (let i = 0; i < 60 && routeOf(page) !== path; i++) {
    await goTo(page, path)
    await page
      .waitForFunction((hash) => location.hash === hash, `#${path}`, { timeout: 500 })
      .catch(() => {})
  }
  expect(routeOf(page)).toBe(path)
  return { browser, page }
}

// A waiting assertion with room for a loaded machine: screens load lazily and ask the service.
export function poll(fn, timeout = 10_000) {
  return expect.poll(fn, { timeout })
}

export function idea(id, extra = {}) {
  return {
    id,
    book_name: `灵感${id}`,
    book_type: '玄幻',
    book_intro: `第${id}个灵感的简介`,
    book_image: `/covers/${id}.jpg`,
    status: 1,
    ...extra,
  }
}

export function ideas(from, count, extra = {}) {
  return Array.from({ length: count }, (_, i) => idea(from + i, extra))
}

export function tool(id, type, extra = {}) {
  return { id, title: `工具${id}`, description: `工具${id}的说明`, type, sort: id, status: 1, ...extra }
}
