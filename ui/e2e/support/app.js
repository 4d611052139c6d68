// One place for what every end-to-end story needs: a browser on the built interface, a
// signed-in writer, and the real command handler for seeding and for checking outcomes.
import { expect } from 'vitest'
import { goTo, invoke, openApp } from './session.js'

export { goTo, invoke, openApp }

// The current route of the interface (the address's fragment without "#").
export function routeOf(page) {
  return new URL(page.url()).hash.replace(/^#/, '')
}

// Answers the page's confirm and alert boxes as told until told otherwise, keeping their
// texts: `answers.confirm` is true (accept) or false (dismiss).
export function answerDialogs(page, answers = { confirm: true }) {
  const seen = []
  page.on('dialog', async (dialog) => {
    seen.push({ type: dialog.type(), message: dialog.message() })
    if (dialog.type() === 'confirm' && !answers.confirm) await dialog.dismiss()
    else await dialog.accept()
  })
  return { seen, answers }
}

// Creates a book through the real handler and answers its id.
export async function seedBook(page, title, { description = null, typeName = null } = {}) {
  return invoke(page, 'create_book', { title, description, typeName })
}

// Opens a book as the writer does, from the shelf; it becomes the current book of the
// story-bible and writing screens.
export async function openBook(page, title) {
  await goTo(page, '/home')
  await expect.poll(() => routeOf(page)).toBe('/home')
  await goTo(page, '/books')
  await page.getByRole('article', { name: title, exact: true }).click()
  await expect.poll(() => routeOf(page)).toBe('/writing')
}

// Every command the page sends over the rig's bridge from now on, as { cmd, args }. Only
// bridge connections opened after the call are seen (a load opens a new one).
export function recordCommands(page) {
  const sent = []
  page.on('websocket', (ws) => {
    ws.on('framesent', ({ payload }) => {
      try {
        const outer = JSON.parse(String(payload))
        if (typeof outer.text === 'string') sent.push(JSON.parse(outer.text))
      } catch {
        // Not a command frame.
      }
    })
  })
  return sent
}

async function takeOver(baseUrl, body) {
  const res = await fetch(new URL('/__e2e/fail', baseUrl), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  })
  if (!res.ok) throw new Error(`/__e2e/fail: ${res.status}`)
}

// Makes the command fail with the error text `error` instead of running, until restored.
export const failCommand = (baseUrl, cmd, error) => takeOver(baseUrl, { cmd, error })

// Makes the command answer `answer` (any JSON value) instead of running, until restored.
export const answerCommand = (baseUrl, cmd, answer) => takeOver(baseUrl, { cmd, answer })

// Runs the named command again, or with no name every command made to fail.
export async function restoreCommands(baseUrl, cmd) {
  if (cmd) return takeOver(baseUrl, { cmd })
  const res = await fetch(new URL('/__e2e/fail', baseUrl), { method: 'DELETE' })
  if (!res.ok) throw new Error(`/__e2e/fail: ${res.status}`)
}
