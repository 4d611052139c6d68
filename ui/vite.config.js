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
  },
})
