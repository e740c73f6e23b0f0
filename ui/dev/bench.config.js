// Production build of the list measurement page (dev/list-bench.html), apart from the
// application's own build: `npx vite build --config dev/bench.config.js`.
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  root: new URL('..', import.meta.url).pathname,
  build: {
    outDir: '/tmp/ferncrest-list-bench',
    emptyOutDir: true,
    rollupOptions: {input: new URL('./list-bench.html', import.meta.url).pathname},
  },
});
