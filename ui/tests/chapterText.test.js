import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import ChapterText from '../components/writing/ChapterText.vue'
import { addChunk, showChapter } from '../services/shownChapter'

afterEach(() => vi.useRealTimers())

const lines = (n) => Array.from({ length: n }, (_, i) => `第${i}行`).join('\n')
const drawn = (wrapper) => wrapper.findAll('.chapter-text__line').map((l) => l.element.textContent)
const waitingRoom = (wrapper) => {
  const waiting = wrapper.find('.chapter-text__waiting')
  return waiting.exists() ? Number.parseFloat(waiting.element.style.height) : 0
}

function mountChapter(chapter, sizes = {}) {
  return mount(ChapterText, { props: { groups: chapter.shown, kind: chapter.kind, ...sizes } })
}

describe('a long chapter drawn in parts', () => {
  it('draws the first blocks at once, the rest a frame at a time, holding room for what waits', async () => {
    vi.useFakeTimers()
    vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(fn, 16))
    vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id))
    const text = lines(40)
    const wrapper = mountChapter(showChapter(text, 4), { firstBlocks: 8, blocksPerFrame: 12 })
    expect(drawn(wrapper)).toHaveLength(8)
    const room = waitingRoom(wrapper)
    expect(room).toBeGreaterThan(0)
    await vi.advanceTimersByTimeAsync(16)
    expect(drawn(wrapper)).toHaveLength(20)
    expect(waitingRoom(wrapper)).toBeLessThan(room)
    await vi.advanceTimersByTimeAsync(16 * 3)
    expect(drawn(wrapper)).toHaveLength(40)
    expect(waitingRoom(wrapper)).toBe(0)
    // The lines read back as the text itself: no empty line added, none lost.
    expect(wrapper.element.textContent).toBe(text)
    vi.unstubAllGlobals()
  })

  it('a chunk redraws the last group only and shows at once', async () => {
    let chapter = showChapter('一\n二\n三\n四\n五', 2)
    const wrapper = mountChapter(chapter)
    const groups = () => wrapper.findAll('.chapter-text__group').map((g) => g.element)
    const [first, second] = groups()
    chapter = addChunk(chapter, '六\n七')
    await wrapper.setProps({ groups: chapter.shown })
    await nextTick()
    expect(groups()[0]).toBe(first)
    expect(groups()[1]).toBe(second)
    expect(wrapper.element.textContent).toBe('一\n二\n三\n四\n五六\n七')
  })

  it('another chapter is drawn from its start', async () => {
    const wrapper = mountChapter(showChapter(lines(10), 2), { firstBlocks: 4 })
    await wrapper.setProps({ groups: showChapter('甲\n乙', 2).shown })
    expect(drawn(wrapper)).toEqual(['甲\n', '乙'])
  })
})

describe('an editor chapter', () => {
  it.each([
    [1, 'chapter-text__heading--1'],
    [2, 'chapter-text__heading--2'],
    [3, 'chapter-text__heading--3'],
    [4, 'chapter-text__heading--4'],
  ])('draws a heading of level %i at its own size', (level, cls) => {
    const wrapper = mountChapter(showChapter(`<h${level}>题</h${level}><p>文</p>`))
    const heading = wrapper.find('[role="heading"]')
    expect(heading.attributes('aria-level')).toBe(String(level))
    expect(heading.classes()).toContain(cls)
  })
})

describe('a paragraph of many lines', () => {
  const paragraph = (count, trailing = '') => `<p>${Array.from({ length: count }, (_, i) => `第${i}行`).join('<br>')}${trailing}</p>`
  // The paragraph's lines as drawn: each run's lines (a line ends at a line break).
  const runLines = (wrapper) =>
    wrapper.findAll('.chapter-text__lines').map((run) => run.element.querySelectorAll('br').length + (run.element.lastChild?.nodeName === 'BR' ? 0 : 1))
  it.each([
    ['64 lines', paragraph(64), []],
    ['65 lines', paragraph(65), [64, 1]],
    ['129 lines', paragraph(129), [64, 64, 1]],
    ['128 lines and a closing break', paragraph(128, '<br>'), [64, 64]],
  ])('%s are drawn in runs of 64, every run but the last ending with its break', (_name, html, runs) => {
    const wrapper = mountChapter(showChapter(html, 64))
    expect(runLines(wrapper)).toEqual(runs)
    const [p] = wrapper.findAll('p.chapter-text__block')
    // The lines are the paragraph's own, in order, whatever the runs.
    const expected = new DOMParser().parseFromString(html, 'text/html').body.firstChild.innerHTML
    expect(p.element.innerHTML.replace(/<\/?span[^>]*>/g, '')).toBe(expected)
  })

  it('draws the runs in parts, each waiting run holding room, until the paragraph reads whole', async () => {
    vi.useFakeTimers()
    vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(fn, 16))
    vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id))
    const html = paragraph(640)
    const wrapper = mountChapter(showChapter(html, 64), { firstBlocks: 128, blocksPerFrame: 192 })
    const drawnRuns = () => wrapper.findAll('.chapter-text__lines').filter((run) => run.element.childNodes.length > 0).length
    const waitingRuns = () => wrapper.findAll('.chapter-text__lines').filter((run) => Number.parseFloat(run.element.style.height) > 0).length
    expect([drawnRuns(), waitingRuns()]).toEqual([2, 8])
    await vi.advanceTimersByTimeAsync(16)
    expect([drawnRuns(), waitingRuns()]).toEqual([5, 5])
    await vi.advanceTimersByTimeAsync(16 * 3)
    expect([drawnRuns(), waitingRuns()]).toEqual([10, 0])
    const expected = new DOMParser().parseFromString(html, 'text/html').body.firstChild.innerHTML
    expect(wrapper.find('p.chapter-text__block').element.innerHTML.replace(/<\/?span[^>]*>/g, '')).toBe(expected)
    vi.unstubAllGlobals()
  })
})
