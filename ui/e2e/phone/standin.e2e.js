// tools/phone, the stand-in for the companion app, run as the README tells a writer without the
// app: on a screenshot of the sign-in screen, or on the QR code's text. It signs the desktop in,
// or says in one line why not, in the desktop's own words.
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, afterEach, describe, expect, inject, it } from 'vitest'
import { invoke, openApp, routeOf } from '../support/app'
import { RIG_ADDRESS, parsePayload, readQr } from '../support/phone'
import { request } from '../../../tools/stand_in_phone/phone_side.mjs'

const baseUrl = inject('baseUrl')
const STAND_IN = fileURLToPath(new URL('../../../tools/phone', import.meta.url))
const shots = mkdtempSync(join(tmpdir(), 'penlark-stand-in-'))
afterAll(() => rmSync(shots, { recursive: true, force: true }))

// Runs the stand-in; answers its exit status and its one line.
function standIn(...args) {
  return new Promise((resolve) => {
    execFile(STAND_IN, args, { timeout: 25_000, env: { ...process.env, DISPLAY: '' } }, (error, stdout, stderr) => {
      resolve({ status: error ? (error.code ?? 'killed') : 0, out: stdout + stderr })
    })
  })
}

async function ageCodes(seconds) {
  const reply = await fetch(new URL('/__e2e/pairing/age', baseUrl), { method: 'POST', body: JSON.stringify({ seconds }) })
  expect(reply.status).toBe(200)
}

// Each of `addresses` loopback addresses tries a wrong code once; answers the replies' statuses.
async function guessFrom(addresses, wrongCode) {
  const statuses = []
  for (let i = 0; i < addresses; i++) {
    const from = `127.1.${Math.floor(i / 250)}.${(i % 250) + 1}`
    const reply = await request('POST', 'http://127.0.0.1:9527/pair', {
      localAddress: from,
      body: { code: wrongCode, device_name: 'guess', device_id: `guess-${i}` },
    })
    statuses.push(reply.status)
  }
  return statuses
}

let opened = null
afterEach(async () => {
  if (!opened) return
  await invoke(opened.page, 'clear_stored_user').catch(() => {})
  await opened.browser.close()
  opened = null
})

// The sign-in screen with its QR code drawn; answers the page and the code's text.
async function openSignIn() {
  const { browser, page } = await openApp(baseUrl, { signedIn: false, path: '/login' })
  page.setDefaultTimeout(10_000)
  opened = { browser, page }
  const text = await readQr(page, '二维码')
  expect(parsePayload(text)?.address).toBe(RIG_ADDRESS)
  return { page, text, code: parsePayload(text).code }
}

const AT_DESKTOP = `the desktop at ${RIG_ADDRESS}:9527`

async function expectSignedIn(page, nickname) {
  await expect.poll(() => routeOf(page)).toBe('/home')
  const kept = await invoke(page, 'get_stored_user')
  expect(kept).toMatchObject({ id: 1, nickname, avatar: '', device_info: { device_id: 'penlark-stand-in-phone' } })
  expect(kept.jwt_token ?? null).toBeNull()
  expect(JSON.parse(await page.evaluate(() => localStorage.getItem('userInfo')))).toEqual({ id: 1, nickname, avatar: '' })
}

async function expectStillWaiting(page) {
  expect(routeOf(page)).toBe('/login')
  expect(await invoke(page, 'get_stored_user')).toBeNull()
}

describe.skipIf(!RIG_ADDRESS)('the stand-in for the companion app', () => {
  it('signs the desktop in from a screenshot of the sign-in screen, and the used code not again', async () => {
    const { page } = await openSignIn()
    const shot = join(shots, 'sign-in.png')
    await page.screenshot({ path: shot })

    const first = await standIn('--name', '试用作家', shot)
    expect(first).toEqual({ status: 0, out: `signed in as 试用作家 on ${AT_DESKTOP}\n` })
    await expectSignedIn(page, '试用作家')

    const again = await standIn(shot)
    expect(again).toEqual({ status: 1, out: `${AT_DESKTOP} refused the pairing: 配对码无效\n` })
  })

  // What the QR code's text may be, each on a fresh sign-in screen.
  it.each([
    { given: 'the text', text: (code) => `DESKTOP:${RIG_ADDRESS}:${code}`, at: AT_DESKTOP, nickname: '本地作家' },
    { given: 'no address (this machine)', text: (code) => `DESKTOP::${code}`, at: 'the desktop at 127.0.0.1:9527', nickname: '本地作家' },
  ])('signs in from $given with the default name', async ({ text, at, nickname }) => {
    const { page, code } = await openSignIn()
    expect(await standIn(text(code))).toEqual({ status: 0, out: `signed in as ${nickname} on ${at}\n` })
    await expectSignedIn(page, nickname)
  })

  // The screen calls a code expired after four minutes; the desktop takes it for five.
  it('signs in with a code over four minutes old, which the screen calls expired', async () => {
    const { page, text } = await openSignIn()
    await ageCodes(250)
    try {
      expect((await standIn(text)).status).toBe(0)
    } finally {
      await ageCodes(-250)
    }
    await expectSignedIn(page, '本地作家')
  })

  it.each([
    {
      refusal: 'a wrong code',
      text: ({ code }) => `DESKTOP:${RIG_ADDRESS}:${code === 'AAAAAA' ? 'BBBBBB' : 'AAAAAA'}`,
      says: `${AT_DESKTOP} refused the pairing: 配对码无效`,
    },
    {
      refusal: 'the code in lower case',
      text: ({ code }) => `DESKTOP:${RIG_ADDRESS}:${code.toLowerCase()}`,
      says: `${AT_DESKTOP} refused the pairing: 配对码无效`,
    },
    {
      refusal: 'the code with one symbol more',
      text: ({ code }) => `DESKTOP:${RIG_ADDRESS}:${code}A`,
      says: `${AT_DESKTOP} refused the pairing: 配对码无效`,
    },
    {
      refusal: 'the code with one symbol less',
      text: ({ code }) => `DESKTOP:${RIG_ADDRESS}:${code.slice(0, 5)}`,
      says: `${AT_DESKTOP} refused the pairing: 配对码无效`,
    },
    {
      refusal: 'an expired code (301 seconds old)',
      before: () => ageCodes(301),
      after: () => ageCodes(-301),
      text: ({ text }) => text,
      says: `${AT_DESKTOP} refused the pairing: 配对码已过期`,
    },
    {
      refusal: 'no desktop at the address',
      text: ({ code }) => `DESKTOP:10.200.0.2:${code}`,
      says: /^no desktop answers at 10\.200\.0\.2:9527 \(pairing: [A-Z]+\)$/,
    },
    {
      refusal: 'a code crowded out by 200 addresses guessing',
      before: async ({ code }) => {
        const statuses = await guessFrom(200, code === 'AAAAAA' ? 'BBBBBB' : 'AAAAAA')
        expect(statuses.every((s) => s === 400)).toBe(true)
      },
      text: ({ text }) => text,
      says: `${AT_DESKTOP} refused the pairing: 网络中配对尝试过多，此配对码已无法配对：请在电脑上点击"重新生成"，用新的配对码再试`,
    },
  ])('says the desktop refused $refusal', async ({ before, after, text, says }) => {
    const { page, ...shown } = await openSignIn()
    await before?.(shown)
    let outcome
    try {
      outcome = await standIn(text(shown))
    } finally {
      await after?.()
    }
    expect(outcome.status).toBe(1)
    if (typeof says === 'string') expect(outcome.out).toBe(`${says}\n`)
    else expect(outcome.out.trimEnd()).toMatch(says)
    await expectStillWaiting(page)
  })

  // The group's server checks a code 200 times, in shares that a newcomer may all draw on.
  it('signs in after 199 addresses guessed: the last check is its own', async () => {
    const { page, text, code } = await openSignIn()
    const statuses = await guessFrom(199, code === 'AAAAAA' ? 'BBBBBB' : 'AAAAAA')
    expect(statuses.every((s) => s === 400)).toBe(true)
    expect((await standIn(text)).status).toBe(0)
    await expectSignedIn(page, '本地作家')
  })

  // Without a QR code to read it says so and sends nothing.
  it.each([
    { args: ['DESKTOP:'], says: 'not a penlark sign-in QR code: DESKTOP:' },
    { args: ['DESKTOP:10.200.0.1:'], says: 'not a penlark sign-in QR code: DESKTOP:10.200.0.1:' },
    { args: [], says: "no X display to look at (DISPLAY is unset): give the QR code's text or a screenshot" },
    { args: ['/no/such/shot.png'], says: "/no/such/shot.png is neither the QR code's text (DESKTOP:...) nor a picture file" },
    { args: ['--name'], says: 'usage: tools/phone [--name NICKNAME] [DESKTOP:<address>:<code> | PICTURE]' },
  ])('refuses to start on $args', async ({ args, says }) => {
    expect(await standIn(...args)).toEqual({ status: 2, out: `${says}\n` })
  })

  it('says that a picture without the sign-in QR code has none', async () => {
    const { browser, page } = await openApp(baseUrl, { signedIn: false, path: '/login' })
    opened = { browser, page }
    await page.getByText('请使用 APP 端扫描二维码登录').waitFor()
    const shot = join(shots, 'no-code.png')
    await page.screenshot({ path: shot, clip: { x: 0, y: 0, width: 200, height: 40 } })
    expect(await standIn(shot)).toEqual({
      status: 2,
      out: `no penlark sign-in QR code on ${shot} (is the sign-in screen showing, uncovered?)\n`,
    })
  })
})
