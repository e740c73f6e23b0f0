// Production build of the measurement pages (dev/list-bench.html, dev/search-bench.html), apart
// from the application's own build: `npx vite build --config dev/bench.config.js`.
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  root: new URL('..', import.meta.url).pathname,
  build: {
    outDir: '/tmp/ferncrest-list-bench',
    emptyOutDir: true,
    rollupOptions: {
      input: {
        list: new URL('./list-bench.html', import.meta.url).pathname,
        search: new URL('./search-bench.html', import.meta.url).pathname,
      },
    },
  },
});
