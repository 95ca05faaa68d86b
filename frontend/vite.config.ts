import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { notices_plugin } from './scripts/notices.mjs';

// The build output is compressed into the program's asset table; the page may load nothing
// inline (the content security policy refuses inline scripts), so no preload polyfill.
export default defineConfig({
  plugins: [svelte(), notices_plugin()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'safari16',
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
