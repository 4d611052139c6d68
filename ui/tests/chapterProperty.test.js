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
const batches = Array.from({ length: Math.ceil(seeds.length / BATCH) }, (_, i) => [seeds.slice(i * BATCH, (i + 1) * BATCH)])
const kinds = new Set()
let stepsRun = 0

describe('the chapter editor beside the plain editor', () => {
  it.each(batches)(
    `gives the plain editor's chapter after each of ${STEPS} random steps, seeds %j`,
    async (batch) => {
      for (const seed of batch) {
        await new Promise((done) => setTimeout(done, 0))
        const { kind, chapter, steps: list } = sequence(seed, { size: SIZE, steps: STEPS })
        kinds.add(kind)
        const failure = await runSequence(chapter, list, SIZES)
        stepsRun += failure ? failure.index + 1 : list.length
        if (!failure) continue
        const fewest = await shrink(chapter, list.slice(0, failure.index + 1), SIZES)
        const again = await runSequence(chapter, fewest, SIZES)
        expect.fail(
          `seed ${seed} (${kind}) diverges: ${again?.message ?? failure.message}\n` +
            `chapter: ${chapter.length > 2000 ? `${chapter.slice(0, 2000)}…` : chapter}\nsteps: ${JSON.stringify(fewest)}`,
        )
      }
    },
    Math.max(60000, BATCH * STEPS * 600),
  )

  it('went through every kind of chapter', () => {
    console.log(`[property] ${seeds.length} sequences, ${stepsRun} steps, chapter kinds: ${[...kinds].join(', ')}`)
    if (seeds.length >= 20) expect(kinds.size).toBe(Object.keys(CHAPTER_KINDS).length)
  })
})
