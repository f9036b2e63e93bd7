import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { favicon } from './build/favicon.js';

export default defineConfig(({ mode }) => ({
  plugins: [svelte(), favicon()],
  // The page may carry no inline script but the hashed theme script, so the
  // preload polyfill stays out; the lazy window chunk loads through the
  // bundle's own preload helper.
  build: {
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  // Svelte's browser runtime for component tests in the DOM environment.
  resolve: mode === 'test' ? { conditions: ['browser'] } : {},
  test: {
    environment: 'node',
    include: ['tests/**/*.test.js'],
    testTimeout: 30000,
  },
}));
