// The built page under the program's policy, with the fake bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp as openPage } from './appBackend.js';
import { startServer } from './server.js';

const SETTINGS = {};

describe('page under the policy', () => {
  let server;
  let releaseBundle = () => {};
  let holdBundle = false;
  before(async () => {
    server = await startServer({
      hold: (path) =>
        holdBundle && /^\/assets\/index-.*\.js$/.test(path) ? new Promise((go) => (releaseBundle = go)) : null,
    });
  });
  after(() => server.close());

  for (const scheme of ['light', 'dark']) {
    it(`loads the settings window in ${scheme} without violations`, async () => {
      const session = await openPage(server.url, { commands: SETTINGS, colorScheme: scheme });
      try {
        await session.goto();
        await session.page.locator('main [data-page="home"]').waitFor();
        const dark = await session.page.evaluate(() => document.documentElement.classList.contains('dark'));
        assert.equal(dark, scheme === 'dark');
        await session.screenshot(`settings-${scheme}`);
        await session.assertClean(assert);
      } finally {
        await session.close();
      }
    });
  }

  it('applies a stored dark theme before the bundle runs', async () => {
    holdBundle = true;
    const session = await openPage(server.url, {
      commands: SETTINGS,
      beforeLoad: (page) => page.addInitScript(() => localStorage.setItem('orvane-theme', 'dark')),
    });
    try {
      await session.goto('', 'commit');
      await session.page.waitForFunction(() => document.getElementById('app'));
      const root = await session.page.evaluate(() => ({
        dark: document.documentElement.classList.contains('dark'),
        scheme: document.documentElement.style.colorScheme,
        mounted: document.getElementById('app').childElementCount,
      }));
      assert.deepEqual(root, { dark: true, scheme: 'dark', mounted: 0 });
      releaseBundle();
      await session.page.locator('main').waitFor();
      await session.assertClean(assert);
    } finally {
      holdBundle = false;
      releaseBundle();
      await session.close();
    }
  });

  it('reports a style element without the nonce as a violation', async () => {
    const session = await openPage(server.url, { commands: SETTINGS });
    try {
      await session.goto();
      await session.page.locator('main').waitFor();
      await session.page.evaluate(() => {
        const style = document.createElement('style');
        style.textContent = 'body { color: red; }';
        document.head.append(style);
      });
      await session.page.waitForFunction(() => window.__orvaneFake.violations.length > 0);
      assert.match((await session.violations())[0], /^style-src/);
    } finally {
      await session.close();
    }
  });
});
