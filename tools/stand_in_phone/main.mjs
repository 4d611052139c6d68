// tools/phone: signs in to the desktop as the companion app does when it scans the sign-in
// screen's QR code, for a writer without the app. Usage (see the README):
//
//   tools/phone [--name NICKNAME] [DESKTOP:<address>:<code> | PICTURE]
//
// With the QR code's text (what any phone camera shows for it) it uses that; with a picture
// file (a screenshot of the window) or with nothing (a screenshot of the X display it runs on)
// it reads the code with zbarimg. Prints one line; exits 0 signed in, 1 refused, 2 when it had
// no QR code to read.
import { execFile } from 'node:child_process'
import { existsSync } from 'node:fs'
import { hostname } from 'node:os'
import { localWriter, parsePayload, signIn } from './phone_side.mjs'

const DEFAULT_NICKNAME = '本地作家'
const DEVICE_ID = 'penlark-stand-in-phone'
const USAGE = 'usage: tools/phone [--name NICKNAME] [DESKTOP:<address>:<code> | PICTURE]'

function parseArgs(argv) {
  const asked = { nickname: DEFAULT_NICKNAME, source: null }
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--name' && i + 1 < argv.length) asked.nickname = argv[++i]
    else if (asked.source === null && !argv[i].startsWith('--')) asked.source = argv[i]
    else return null
  }
  return asked.nickname ? asked : null
}

// The QR codes' texts in a picture (a file, or "x:root" for the whole X display).
function readQrTexts(picture) {
  return new Promise((resolve) => {
    execFile('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', picture], (error, stdout) => {
      if (error?.code === 'ENOENT') resolve({ why: 'zbarimg is not installed (Debian package zbar-tools; make setup installs it)' })
      else resolve({ texts: stdout.split('\n').filter((line) => line.startsWith('DESKTOP:')) })
    })
  })
}

async function qrText(source) {
  if (source?.startsWith('DESKTOP:')) {
    return parsePayload(source) ? { text: source } : { why: `not a penlark sign-in QR code: ${source}` }
  }
  let picture = source
  let where = source
  if (source === null) {
    if (!process.env.DISPLAY) return { why: 'no X display to look at (DISPLAY is unset): give the QR code\'s text or a screenshot' }
    picture = 'x:root'
    where = `the screen ${process.env.DISPLAY}`
  } else if (!existsSync(source)) {
    return { why: `${source} is neither the QR code's text (DESKTOP:...) nor a picture file` }
  }
  const read = await readQrTexts(picture)
  if (read.why) return read
  const distinct = [...new Set(read.texts)]
  if (distinct.length === 0) return { why: `no penlark sign-in QR code on ${where} (is the sign-in screen showing, uncovered?)` }
  if (distinct.length > 1) return { why: `${distinct.length} different sign-in QR codes on ${where}: give one of their texts` }
  return { text: distinct[0] }
}

const asked = parseArgs(process.argv.slice(2))
if (!asked) {
  console.log(USAGE)
  process.exit(2)
}
const scanned = await qrText(asked.source)
if (!scanned.text) {
  console.log(scanned.why)
  process.exit(2)
}
const outcome = await signIn(scanned.text, {
  deviceId: DEVICE_ID,
  deviceName: `stand-in phone (${hostname()})`,
  user: localWriter(asked.nickname),
})
console.log(outcome.line)
process.exit(outcome.signedIn ? 0 : 1)
