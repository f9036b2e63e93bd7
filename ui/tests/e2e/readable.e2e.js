// Toasts, which come and go on the page's clock, measured with the layout
// probe while that clock is held: each of the three kinds keeps its colour
// (green, red, blue) with its text at 4.5:1 or more, in both themes and the
// three languages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import en from '../../src/lib/i18n/texts/en.js';
import ja from '../../src/lib/i18n/texts/ja.js';
import zh from '../../src/lib/i18n/texts/zh.js';
import { layoutFindings } from './harness.js';
import { LANGUAGES, SCHEMES, holdClock, openSinglePage, startPagesServer } from './singlePage.js';

const TEXTS = { en, ja, zh };
const TOASTS = [
  ['success', (texts) => texts.settings.autoPunctuationSaved, /^rgb\(21, 128, 61\)$/],
  ['error', (texts) => texts.spaces.loadFailed, /^rgb\(185, 28, 28\)$/],
  ['info', (texts) => texts.app.processingWait, /^rgb\(29, 78, 216\)$/],
];

describe('toasts', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('read at AA in their three colours, in both themes and three languages', async () => {
    const session = await openSinglePage(server, 'powermode', {
      beforeLoad: holdClock,
      commands: { get_power_modes: { value: [] }, get_active_power_mode: { value: null } },
    });
    const { page } = session;
    try {
      for (const scheme of SCHEMES) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const lang of LANGUAGES) {
          await session.visit({ lang });
          await page.locator('[data-spaces-page] [data-empty]').waitFor();
          for (const [type, message] of TOASTS) {
            await page.evaluate(([text, kind]) => window.__showToast(text, kind), [message(TEXTS[lang]), type]);
          }
          await page.locator('[data-type]').nth(TOASTS.length - 1).waitFor();
          const drawn = await page.$$eval('[data-type]', (rows) => rows.map((row) => [row.dataset.type, getComputedStyle(row).backgroundColor]));
          assert.deepEqual(drawn.map(([type]) => type), TOASTS.map(([type]) => type));
          drawn.forEach(([type, colour], i) => assert.match(colour, TOASTS[i][2], `${type} ${scheme} ${lang}`));
          assert.deepEqual(await layoutFindings(page, { only: '[data-type]', toasts: true }), [], `${scheme} ${lang}`);
          await session.screenshot(`toasts-${scheme}-${lang}`);
        }
      }
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });
});
