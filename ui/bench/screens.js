// The interface's three big moments, in Debian's Chromium against the real command handler
// (the end-to-end rig): a book of 5,000 chapters (about 15M characters) and one chapter of
// 1.4M CJK characters (4.2 MB; as plain text and as the editor's HTML) are seeded through the bridge, then
//   - the 5,000-chapter list is navigated to until its first rows are painted,
//   - the big chapter is opened in the AI edit screen (where a writer meets the editor with a
//     chapter, handed over from the writing screen) until it is painted and editable,
//   - keys are typed into that chapter, each timed from its event to the frame painted after it;
//   - the same chapter stored as 14,000 paragraphs is opened and typed into as well, and the
//     first open of the session is set against the later ones.
// Each figure prints as ours / goal / ratio, from this one run.
//
//   node ui/bench/screens.js [path/to/penlark_e2e_server]
import { resolve } from 'node:path'
import { startServer } from '../e2e/server.js'
import { goTo, invoke, openApp } from '../e2e/support/session.js'

const GOALS = { list: 1500, open: 420, key: 16, keyP95: 33, firstOpen: 1.5 }
const BOOK_CHAPTERS = 5000
const CHAPTER_CHARS = 3000
const BIG_CHARS = 1_400_000
const REPEATS = 5

const server = resolve(process.argv[2] ?? process.env.PENLARK_E2E_SERVER ?? 'build/penlark_e2e_server')

// Book text made in the page, so that 19 MB do not cross the automation channel: CJK
// characters of the counted range with commas and full stops, paragraphs on their own lines.
function installTextMaker(page) {
  return page.evaluate(() => {
    let seed = 20240601
    const next = () => (seed = (seed * 1103515245 + 12345) >>> 0)
    window.__benchText = (chars) => {
      const parts = []
      let line = 0
      for (let i = 0; i < chars; i += 1) {
        const r = next() % 100
        if (line > 60 && r < 3) {
          parts.push('\n')
          line = 0
        } else if (r < 8) {
          parts.push(r < 6 ? '，' : '。')
          line += 1
        } else {
          parts.push(String.fromCharCode(0x4e00 + (next() % (0x9fa5 - 0x4e00 + 1))))
          line += 1
        }
      }
      return parts.join('')
    }
  })
}

async function seed(page) {
  await installTextMaker(page)
  const bookId = await invoke(page, 'create_book', { title: '五千章', description: null, typeName: null })
  await page.evaluate(
    async ([bookId, count, chars]) => {
      const inFlight = 16
      let index = 0
      const worker = async () => {
        while (index < count) {
          index += 1
          const n = index
          await window.__penlark.invoke('create_chapter', {
            bookId,
            title: `第${n}章`,
            content: window.__benchText(chars),
            chapterIndex: n,
          })
        }
      }
      await Promise.all(Array.from({ length: inFlight }, worker))
    },
    [bookId, BOOK_CHAPTERS, CHAPTER_CHARS],
  )
  const bigBookId = await invoke(page, 'create_book', { title: '长章', description: null, typeName: null })
  // The same chapter three times: as plain text (as the phone and imports store it), as the
  // HTML the editor writes when it is saved (one paragraph of lines), and as a paragraph per
  // line (pasted, from the phone, or saved from the writing screen).
  const [bigId, bigHtmlId, bigParagraphsId] = await page.evaluate(
    async ([bookId, chars]) => {
      const text = window.__benchText(chars)
      const create = (content, chapterIndex) =>
        window.__penlark.invoke('create_chapter', { bookId, title: '长章', content, chapterIndex })
      const paragraphs = text.split('\n').map((line) => `<p>${line}</p>`).join('')
      const forms = [text, `<p>${text.replaceAll('\n', '<br>')}</p>`, paragraphs]
      // Kept in the page too, to be handed over to the AI edit screen as the writing screen does.
      window.__benchChapters = {}
      const ids = []
      for (const [i, content] of forms.entries()) {
        const id = await create(content, i + 1)
        window.__benchChapters[id] = content
        ids.push(id)
      }
      return ids
    },
    [bigBookId, BIG_CHARS],
  )
  return { bookId, bigBookId, bigId: Number(bigId), bigHtmlId: Number(bigHtmlId), bigParagraphsId: Number(bigParagraphsId) }
}

// In the page: moves to `path` and answers the milliseconds until the frame in which `ready`
// first holds has been painted (checked once per frame; a message posted from the frame's
// callback runs after its paint).
async function timeNavigation(page, path, ready) {
  return page.evaluate(
    ([path, ready]) =>
      new Promise((done, fail) => {
        const holds = new Function(`return (${ready})()`)
        const t0 = performance.now()
        const limit = setTimeout(() => fail(new Error(`${path} was not ready in 60 s`)), 60000)
        const check = () => {
          if (!holds()) return requestAnimationFrame(check)
          const channel = new MessageChannel()
          channel.port1.onmessage = () => {
            clearTimeout(limit)
            done(performance.now() - t0)
          }
          channel.port2.postMessage(null)
        }
        window.location.hash = `#${path}`
        requestAnimationFrame(check)
      }),
    [path, ready.toString()],
  )
}

// Settles on the home screen between two measurements.
async function goHome(page) {
  await goTo(page, '/home')
  await page.waitForFunction(() => window.location.hash === '#/home' && !document.querySelector('.chapter-list, .chapter-edit, .edit'))
  await page.waitForTimeout(300)
}

async function measureList(page, bookId) {
  const samples = []
  for (let i = 0; i < REPEATS; i += 1) {
    await goHome(page)
    samples.push(
      await timeNavigation(page, `/writing/chapters/${bookId}`, () => {
        const count = document.querySelector('[data-test="chapter-count"]')
        const row = document.querySelector('.chapter-list article')
        return count?.textContent.trim() === '共 5000 章' && row !== null && row.getBoundingClientRect().height > 0
      }),
    )
  }
  return samples
}

// The list's command alone, from the page, with no screen: the reply, and the wait from the
// reply to the page's next frame (what the browser spends after so large a message).
async function measureRoundTrip(page, bookId) {
  const reply = []
  const frame = []
  for (let i = 0; i < REPEATS; i += 1) {
    const [a, b] = await page.evaluate(async (bookId) => {
      const t0 = performance.now()
      await window.__penlark.invoke('get_chapters', { bookId })
      const t1 = performance.now()
      await new Promise((resolve) => requestAnimationFrame(resolve))
      return [t1 - t0, performance.now() - t1]
    }, bookId)
    reply.push(a)
    frame.push(b)
  }
  return { reply, frame }
}

// The chapter handed over to the AI edit screen as the writing screen hands it (the book's
// store holds it for the screen to take), then the screen opened until its editor is painted
// and editable.
async function measureOpen(page, bookId, chapterId) {
  const samples = []
  for (let i = 0; i < REPEATS; i += 1) {
    if (i === 1) console.error(`  opened chapter ${chapterId} in ${Math.round(samples[0])} ms`)
    await goHome(page)
    await page.evaluate(
      ([bookId, chapterId]) => {
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
        const content = window.__benchChapters[chapterId]
        pinia._s.get('book').setPendingEditChapter({ id: chapterId, book_id: bookId, title: '长章', content, unsaved: false })
      },
      [bookId, chapterId],
    )
    // The long tasks from this open on (the last open's are read after the first click).
    await page.evaluate(() => {
      if (!window.__benchLong) {
        window.__benchLong = []
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.__benchLong.push(e.duration)
        }).observe({ type: 'longtask' })
      }
      window.__benchLong.length = 0
    })
    samples.push(
      await timeNavigation(page, '/writing/edit', () => {
        const area = document.querySelector('.edit .ink-editor-content')
        return (
          area !== null &&
          area.isContentEditable &&
          area.isConnected &&
          area.firstElementChild?.firstChild !== null &&
          area.firstElementChild?.firstChild !== undefined
        )
      }),
    )
  }
  return samples
}

// Every key from its first event (keydown, or beforeinput for committed text) to the frame
// painted after it; Event Timing's own view of the same keys alongside, and the long tasks
// of the whole session (work off the keystroke path shows there).
async function measureTyping(page) {
  await page.evaluate(() => {
    const state = { armed: false, pending: null, timed: null, event: [], long: [] }
    const start = (e) => {
      if (!state.armed) return
      state.armed = false
      const t0 = e.timeStamp
      requestAnimationFrame(() => {
        const channel = new MessageChannel()
        channel.port1.onmessage = () => state.pending(performance.now() - t0)
        channel.port2.postMessage(null)
      })
    }
    document.addEventListener('keydown', start, true)
    document.addEventListener('beforeinput', start, true)
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (/^key|input/.test(e.name)) state.event.push(e.duration)
    }).observe({ type: 'event', durationThreshold: 16 })
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) state.long.push(e.duration)
    }).observe({ type: 'longtask' })
    window.__benchKeys = {
      arm() {
        state.armed = true
        state.timed = new Promise((resolve) => (state.pending = resolve))
      },
      timed: () => state.timed,
      state,
    }
  })
  // The caret goes to the middle of the chapter: the middle block, brought into view, clicked
  // (once the whole of a long chapter has come into the editor, in parts after it opened).
  await page.waitForFunction(() => !document.querySelector('.edit .ink-editor[data-loading]'))
  const area = page.locator('.edit .ink-editor-content')
  await area.click({ position: { x: 40, y: 40 } })
  await page.evaluate(() => {
    const block = document.querySelector('.edit .ink-editor-content').children
    const middle = block[Math.floor(block.length / 2)]
    middle.scrollIntoView({ block: 'center' })
    const text = document.createTreeWalker(middle, NodeFilter.SHOW_TEXT).nextNode()
    window.getSelection().collapse(text, Math.min(10, text.length))
  })
  await page.waitForTimeout(1500)
  // The longest task from the open through the rest of the chapter coming in and the first
  // click (which meets the whole chapter).
  const openLong = await page.evaluate(() => {
    window.__benchKeys.state.long.length = 0
    return Math.max(0, ...(window.__benchLong ?? []))
  })

  // Letters come as key presses; Chinese comes from an input method as committed text, which
  // takes another road through the browser's editing, so each is timed on its own.
  const keys = []
  const cjk = '夜色渐浓林舟拔剑渡口雨声未歇'
  for (let i = 0; i < 40; i += 1) {
    if (i % 10 === 9) keys.push(['press', 'Enter'])
    else if (i % 10 === 4) keys.push(['press', 'Backspace'])
    else if (i % 4 === 1) keys.push(['insertText', cjk[i % cjk.length]])
    else keys.push(['press', 'abcdefghij'[i % 10]])
  }
  const samples = { press: [], insertText: [] }
  for (const [i, [how, key]] of keys.entries()) {
    await page.evaluate(() => window.__benchKeys.arm())
    // A writer's pace: about eight keys a second, and now and then a pause that lets the
    // work waiting for a pause run.
    if (how === 'press') await page.keyboard.press(key)
    else await page.keyboard.insertText(key)
    const timed = await page.evaluate(() =>
      Promise.race([window.__benchKeys.timed(), new Promise((done) => setTimeout(() => done(null), 5000))]),
    )
    if (timed === null) throw new Error(`key ${i} (${how} ${key}) was not seen by the page`)
    samples[how].push(timed)
    await page.waitForTimeout(i % 10 === 9 ? 800 : 120)
  }
  const { event, long } = await page.evaluate(() => {
    const { event, long } = window.__benchKeys.state
    return { event, long }
  })
  return { samples, event, long, openLong }
}

const median = (xs) => quantile(xs, 0.5)
function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b)
  const at = (s.length - 1) * q
  const lo = Math.floor(at)
  return s[lo] + (s[Math.ceil(at)] - s[lo]) * (at - lo)
}
const ms = (x) => `${x.toFixed(1)} ms`
function figure(name, ours, goal, detail = '') {
  console.log(`${name.padEnd(44)} ${ms(ours).padStart(10)} / ${ms(goal).padStart(9)} / ${(ours / goal).toFixed(2)}${detail ? `   ${detail}` : ''}`)
}

const { baseUrl, stop } = await startServer(server)
let opened
try {
  opened = await openApp(baseUrl)
  const { page } = opened
  // Leaving a chapter typed into asks first; the bench leaves it unsaved.
  page.on('dialog', (dialog) => dialog.accept())
  await page.waitForFunction(() => window.location.hash === '#/home')
  const started = Date.now()
  const ids = await seed(page)
  console.log(`seeded ${BOOK_CHAPTERS} chapters of ${CHAPTER_CHARS} characters and one of ${BIG_CHARS} in ${((Date.now() - started) / 1000).toFixed(1)} s`)

  // PENLARK_BENCH_EDITOR_ONLY=1 leaves the list out, for work on the editor alone.
  const editorOnly = process.env.PENLARK_BENCH_EDITOR_ONLY === '1'
  const list = editorOnly ? [NaN] : await measureList(page, ids.bookId)
  await goHome(page)
  const roundTrip = editorOnly ? { reply: [NaN], frame: [NaN] } : await measureRoundTrip(page, ids.bookId)
  console.error('  list measured')
  // The first open of the session is the plain chapter's first run.
  const open = await measureOpen(page, ids.bigBookId, ids.bigId)
  const typing = await measureTyping(page)
  console.error('  typed into the plain chapter')
  const openHtml = await measureOpen(page, ids.bigBookId, ids.bigHtmlId)
  const openParagraphs = await measureOpen(page, ids.bigBookId, ids.bigParagraphsId)
  const typingParagraphs = await measureTyping(page)
  const round = (xs) => xs.map((x) => Math.round(x)).join(' ')
  const [firstOpen, ...laterOpens] = open

  console.log(`${'figure (median of the runs)'.padEnd(44)} ${'ours'.padStart(10)} / ${'goal'.padStart(9)} / ratio`)
  figure(`chapter list of ${BOOK_CHAPTERS} painted`, median(list), GOALS.list, `runs: ${round(list)}`)
  console.log(
    `  get_chapters alone, no screen: reply ${ms(median(roundTrip.reply))} (runs: ${round(roundTrip.reply)}),` +
      ` then ${ms(median(roundTrip.frame))} to the next frame`,
  )
  figure('4.2 MB chapter open, 14,000 <p>', median(openParagraphs), GOALS.open, `runs: ${round(openParagraphs)}`)
  figure('  the same, one <p> of <br> (editor\'s HTML)', median(openHtml), GOALS.open, `runs: ${round(openHtml)}`)
  figure('  the same, plain text (later opens)', median(laterOpens), GOALS.open, `runs: ${round(laterOpens)}`)
  const ratio = firstOpen / median(laterOpens)
  console.log(
    `${'first open of the session / a later open'.padEnd(44)} ${ratio.toFixed(2).padStart(10)} / ${GOALS.firstOpen.toFixed(2).padStart(9)} / ${(ratio / GOALS.firstOpen).toFixed(2)}   first ${ms(firstOpen)}`,
  )
  for (const [form, run] of [['14,000 <p>', typingParagraphs], ['plain text', typing]]) {
    for (const [how, name] of [['press', 'key press'], ['insertText', 'committed text']]) {
      const xs = run.samples[how]
      figure(`${name} in the middle, ${form}, median`, median(xs), GOALS.key)
      figure(`  95th percentile of ${xs.length}`, quantile(xs, 0.95), GOALS.keyP95, `max ${ms(Math.max(...xs))}`)
    }
    console.log(
      `  event timing: ${run.event.length} key events of 16 ms or more` +
        (run.event.length ? ` (max ${ms(Math.max(...run.event))})` : '') +
        `; long tasks while typing: ${run.long.length}` +
        (run.long.length ? ` (max ${ms(Math.max(...run.long))})` : '') +
        `; longest task from the open through the first click: ${ms(run.openLong)}`,
    )
  }
} finally {
  await opened?.browser.close()
  await stop()
}
