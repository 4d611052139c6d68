import { defineConfig } from 'vitest/config'

// The end-to-end suite: the production bundle in Debian's Chromium against the real command
// handler (penlark_e2e_server, named by PENLARK_E2E_SERVER). The suite is split into groups,
// one folder each under e2e/; PENLARK_E2E_GROUP picks one (scripts/test.d/ui.sh runs each
// group with its own server, fresh store and time limit).
const group = process.env.PENLARK_E2E_GROUP
export default defineConfig({
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: [group ? `${group}/**/*.e2e.js` : '**/*.e2e.js'],
    environment: 'node',
    globalSetup: ['./globalSetup.js'],
    testTimeout: 30000,
    // Lazy screens load their chunk on first use; on a busy 2-core machine that takes more
    // than the default second.
    expect: { poll: { timeout: 10000 } },
    hookTimeout: 60000,
    fileParallelism: false,
  },
})
