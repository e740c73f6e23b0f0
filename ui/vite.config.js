import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';

// The build output is embedded in the executable and served from the application's own origin,
// under a policy that allows scripts and styles from that origin only.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsInlineLimit: 0,
    modulePreload: {polyfill: false},
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    setupFiles: ['src/testing/setup.js'],
    // Whole-App tests render the window in jsdom; a shared machine can be slow.
    testTimeout: 60000,
  },
});
