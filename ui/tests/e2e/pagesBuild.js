// Builds the test entry that mounts single pages (tests/e2e/pages) with the
// program's own build settings into a temporary folder, laid out like
// ui/dist, so that server.js serves it under the same policy. None of it
// reaches ui/dist.
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';

const UI = resolve(import.meta.dirname, '../..');

export async function buildPages() {
  const outDir = mkdtempSync(join(tmpdir(), 'orvane-pages-'));
  await build({
    root: UI,
    configFile: join(UI, 'vite.config.js'),
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: join(UI, 'tests/e2e/pages/index.html') },
    },
  });
  renameSync(join(outDir, 'tests/e2e/pages/index.html'), join(outDir, 'index.html'));
  return { dir: outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}
