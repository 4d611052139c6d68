import { defineConfig } from 'vitest/config'

// The end-to-end suite: the production bundle in Debian's Chromium against the real command
// handler (penlark_e2e_server, named by PENLARK_E2E_SERVER).
export default defineConfig({
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: ['**/*.e2e.js'],
    environment: 'node',
    globalSetup: ['./globalSetup.js'],
    testTimeout: 30000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
})
