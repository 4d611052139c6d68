// The page half of window_order.sh: run by the window's benchmark hook (PENLARK_BENCH) as the
// body of an async function, after `const ORDER = { tries, keyGapMs, waitMs, busyMs }`. A
// writer opens a new chapter, clicks its title and types one, clicks into the empty text,
// waits and types its first words, then saves. The window makes the clicks and keys on its own
// clock (the hook's "play"), by the X server for the first half of the tries and through its
// own event queue for the rest, while the page is kept busy from the moment the title holds its
// keys until after the text's first keys. Each try
// answers what was saved and the order, with times, in which the page met presses and keys.
// The answer is one JSON text: { tries: [{ server, title, content, order, saved }] }.
const bridge = window.__penlark
const native = async (request) =>
  JSON.parse(await window.webkit.messageHandlers.penlarkBench.postMessage(JSON.stringify(request)))
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(test, what, limit = 30000) {
  const t0 = performance.now()
  while (!test()) {
    if (performance.now() - t0 > limit) throw new Error(`${what}: not within ${limit} ms`)
    await sleep(20)
  }
}

// What the page met, in its order, each with its time after the first click was made: a
// press, or a key with its text.
let met = []
let t0 = 0
const at = () => Math.round(performance.now() - t0)
addEventListener('mousedown', () => met.push(`press@${at()}`), true)
addEventListener('keydown', (e) => met.push(`${e.key}@${at()}`), true)

// The point of `element` a writer clicks: near its start, on its first line.
function pointIn(element, dx) {
  const box = element.getBoundingClientRect()
  return { x: Math.round(box.left + dx), y: Math.round(box.top + Math.min(box.height / 2, 20)) }
}

// A click, then each character's key, `ORDER.keyGapMs` after the one before.
const keysOf = (text, server) =>
  [...text].flatMap((ch) => [
    { do: 'wait', ms: ORDER.keyGapMs },
    { do: 'key', key: ch === ' ' ? 'space' : ch, server },
  ])

const editorReady = () =>
  document.querySelector('.chapter-edit .ink-editor-content') &&
  !document.querySelector('.chapter-edit .ink-editor[data-loading]') &&
  !document.querySelector('.chapter-edit__overlay')

await until(() => bridge && document.querySelector('#app > *'), 'interface mounted')
localStorage.setItem('isAuthenticated', 'true')
localStorage.setItem('userInfo', JSON.stringify({ id: 1, nickname: '测试作家', avatar: '' }))
location.hash = '#/home'
await until(() => document.querySelector('nav[aria-label="主导航"]'), 'signed-in frame')
const bookId = await bridge.invoke('create_book', { title: '风起', description: null, typeName: null })
const tries = []
for (let n = 1; n <= ORDER.tries; n += 1) {
  location.hash = `#/writing/chapter/${bookId}`
  await until(() => location.hash === `#/writing/chapter/${bookId}` && editorReady(), 'a new chapter')
  await sleep(300)
  const server = n <= Math.ceil(ORDER.tries / 2)
  const title = document.querySelector('.chapter-edit__title')
  const text = document.querySelector('.chapter-edit .ink-editor-content')
  // The window makes these on its own clock, as a writer's hands go on whether or not the page
  // keeps up.
  const steps = [
    { do: 'click', ...pointIn(title, 20), server },
    ...keysOf(`第${n}章 风`, server),
    { do: 'wait', ms: ORDER.keyGapMs },
    { do: 'click', ...pointIn(text, 40), server },
    { do: 'wait', ms: ORDER.waitMs - ORDER.keyGapMs },
    ...keysOf('江风', server),
  ]
  met = []
  t0 = performance.now()
  if (!(await native({ do: 'play', steps }))) throw new Error('the window refused the steps')
  // The page busy from the moment the title holds all its keys, past the click into the text
  // and its first keys, as a long chapter's part coming in keeps it.
  const watch = setInterval(() => {
    if (title.value !== `第${n}章 风`) return
    clearInterval(watch)
    const until = performance.now() + ORDER.busyMs
    while (performance.now() < until);
  }, 5)
  // Every key has reached the page once the title and the text together hold all of them.
  await until(() => (title.value + text.textContent).length >= `第${n}章 风江风`.length, 'the keys')
  await sleep(300)
  const shown = { server, title: title.value, content: text.textContent, order: met.join(' ') }
  const before = (await bridge.invoke('get_chapters', { bookId })).length
  for (const button of document.querySelectorAll('.chapter-edit button'))
    if (button.textContent.trim() === '保存') button.click()
  await until(() => /^#\/writing\/chapter\/\d+\/\d+$/.test(location.hash), 'the save')
  await until(() => !document.querySelector('.chapter-edit__unsaved'), 'the save')
  const chapters = await bridge.invoke('get_chapters', { bookId })
  if (chapters.length !== before + 1) throw new Error('the save made no chapter')
  const saved = chapters.at(-1)
  tries.push({ ...shown, saved: { title: saved.title, content: saved.content } })
}
return JSON.stringify({ tries })
