// The document's language follows the interface language, so that text is
// drawn with that language's glyphs; the file itself keeps "zh".
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BACKEND, openApp, startedUp } from './appBackend.js';
import { startServer } from './server.js';

describe('document language', () => {
  let server;
  before(async () => (server = await startServer()));
  after(() => server.close());

  it('sets the document language to the interface language once known and at every change', async () => {
    const session = await openApp(server.url, {
      commands: {
        get_settings: { value: { ...BACKEND.get_settings.value, ui_language: 'ja' } },
        set_ui_language: { value: null },
      },
    });
    const { page } = session;
    try {
      await session.goto();
      await startedUp(session);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
      await page.click('[data-nav="settings"]');
      for (const language of ['en', 'zh', 'ja']) {
        await page.selectOption('#ui-language', language);
        await page.waitForFunction((want) => document.documentElement.lang === want, language);
      }
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('keeps "zh" in the file itself', async () => {
    const response = await fetch(server.url);
    assert.match(await response.text(), /<html lang="zh"/);
  });
});
