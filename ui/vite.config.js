import { availableParallelism } from 'node:os'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The build output is embedded into the program; during development the window loads the
// dev server on port 1420 instead.
export default defineConfig({
  plugins: [vue()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: { outDir: 'dist', assetsDir: 'assets', chunkSizeWarningLimit: 2048 },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    // Routed tests load real screens on first use; a busy two-core machine needs the room.
    testTimeout: 15000,
    // Each worker sets up a page environment per file and warms its own copy of the code: past
    // four they add processor time, not speed (8 cores: seven workers 213 s of processor time
    // in 30 s, four 168 s in 32 s). Below five cores, one fewer than the cores, as by default.
    maxWorkers: Math.max(1, Math.min(4, availableParallelism() - 1)),
  },
})
