// The chapter editor beside the plain editor over random chapters and random writer's steps:
// after every step the saved HTML, the text, the selection, the clipboard and the HTML after
// saving and opening again are the plain editor's. The chapter editor opens each chapter in
// parts of a few blocks, so the steps meet a chapter not loaded whole. A longer campaign at the
// real sizes: PENLARK_PROPERTY_RUNS, PENLARK_PROPERTY_STEPS, PENLARK_PROPERTY_SIZE and
// PENLARK_PROPERTY_REAL=1 (scripts/bench.sh); PENLARK_PROPERTY_SEED replays one seed.
import { describe, expect, it } from 'vitest'
import { LOAD_SIZES } from '../components/editor/chapterModel'
import { CHAPTER_KINDS, runSequence, sequence, shrink } from './randomWriter'
import { SMALL_LOAD, useEditors } from './writerSteps'

useEditors()

const env = (name, fallback) => Number(process.env[name] ?? fallback)
const RUNS = env('PENLARK_PROPERTY_RUNS', 40)
const STEPS = env('PENLARK_PROPERTY_STEPS', 20)
const SIZE = env('PENLARK_PROPERTY_SIZE', 16)
const SIZES = process.env.PENLARK_PROPERTY_REAL === '1' ? LOAD_SIZES : SMALL_LOAD
const FIRST_SEED = env('PENLARK_PROPERTY_SEED', 1)
const seeds = process.env.PENLARK_PROPERTY_SEED ? [FIRST_SEED] : Array.from({ length: RUNS }, (_, i) => FIRST_SEED + i)

// Sequences go in batches, a test each, with a task boundary between two sequences: the test
// runner's worker answers its own messages meanwhile.
const BATCH = 5
const batchesOf = (list) => Array.from({ length: Math.ceil(list.length / BATCH) }, (_, i) => [list.slice(i * BATCH, (i + 1) * BATCH)])
const kinds = new Set()
let stepsRun = 0

// Runs the sequences of `batch` (sequence's `options`), failing on the first that diverges,
// shrunk; `counts` as runSequence's.
async function runBatch(batch, options, counts, sizes = SIZES) {
  for (const seed of batch) {
    await new Promise((done) => setTimeout(done, 0))
    const { kind, chapter, steps: list } = sequence(seed, options)
    kinds.add(kind)
    const failure = await runSequence(chapter, list, sizes, { counts })
    stepsRun += failure ? failure.index + 1 : list.length
    if (!failure) continue
    const fewest = await shrink(chapter, list.slice(0, failure.index + 1), sizes)
    const again = await runSequence(chapter, fewest, sizes)
    expect.fail(
      `seed ${seed} (${kind}) diverges: ${again?.message ?? failure.message}\n` +
        `chapter: ${chapter.length > 2000 ? `${chapter.slice(0, 2000)}…` : chapter}\nsteps: ${JSON.stringify(fewest)}`,
    )
  }
}
// A batch's time limit: at the real sizes a batch of the longer chapters takes minutes.
const limit = Math.max(60000, BATCH * STEPS * (SIZES === SMALL_LOAD ? 600 : 3000))

describe('the chapter editor beside the plain editor', () => {
  it.each(batchesOf(seeds))(
    `gives the plain editor's chapter after each of ${STEPS} random steps, seeds %j`,
    (batch) => runBatch(batch, { size: SIZE, steps: STEPS }, {}),
    limit,
  )

  // Longer chapters, a longer first part and the writer's clicks near their start: most steps
  // come while the rest of the chapter is still coming in, and go on without it where they are
  // clear of it.
  const loading = {}
  const nearSizes = SIZES === SMALL_LOAD ? { first: 16, part: 4, margin: 2 } : SIZES
  const nearSeeds = seeds.slice(0, Math.ceil(seeds.length / 2)).map((seed) => seed + 100000)
  it.each(batchesOf(nearSeeds))(
    `gives the plain editor's chapter while the rest comes in, seeds %j`,
    (batch) => runBatch(batch, { size: SIZE * 3, steps: STEPS, near: Math.min(0.4, nearSizes.first / (SIZE * 3)) }, loading, nearSizes),
    limit,
  )

  it('went through every kind of chapter, and through steps taken before the chapter was whole', () => {
    console.log(`[property] ${seeds.length + nearSeeds.length} sequences, ${stepsRun} steps, ${loading.whileLoading ?? 0} taken before the chapter was whole, chapter kinds: ${[...kinds].join(', ')}`)
    if (seeds.length >= 20) expect(kinds.size).toBe(Object.keys(CHAPTER_KINDS).length)
    if (nearSeeds.length >= 10) expect(loading.whileLoading).toBeGreaterThan(nearSeeds.length)
  })
})
