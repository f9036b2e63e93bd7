// One page of the settings window mounted by itself (see pages/mount.js),
// served under the program's policy with the fake bridge.
import { buildPages } from './pagesBuild.js';
import { openPage } from './harness.js';
import { startServer } from './server.js';

export const LANGUAGES = ['zh', 'en', 'ja'];

// Stops the page's clock before it loads: timers fire only when a test runs
// the clock on, so neither a toast's removal nor a poll's next check depends
// on how fast the machine is.
//
// The clock runs from `install` until it is paused, for as long as the
// machine takes between the two calls: it is paused at a time far enough
// ahead for any machine (a pause in the clock's past fails) and then set back
// to the start time, which fires no timer.
const HELD_AT = new Date('2026-01-01T00:00:01Z');
export async function holdClock(page) {
  await page.clock.install({ time: HELD_AT });
  await page.clock.pauseAt(new Date(HELD_AT.getTime() + 24 * 3600 * 1000));
  await page.clock.setSystemTime(HELD_AT);
}
export const SCHEMES = ['light', 'dark'];

export async function startPagesServer() {
  const bundle = await buildPages();
  const server = await startServer({ dist: bundle.dir });
  return {
    url: server.url,
    async close() {
      await server.close();
      bundle.remove();
    },
  };
}

// Opens `page` with the options of openPage plus `lang` and `props`; answers
// the session with helpers for the page's callbacks and toasts.
export async function openSinglePage(server, page, { lang = 'en', props = {}, ...options } = {}) {
  const session = await openPage(server.url, options);
  const visit = (next = {}) => {
    const query = new URLSearchParams({ page, lang, props: JSON.stringify(props), ...next });
    return session.goto(`?${query}`);
  };
  await visit();
  return Object.assign(session, {
    // Loads the page again (a fresh bridge and page state), with other query
    // values: {lang} or {props: JSON text}.
    visit,
    pageLog: () => session.page.evaluate(() => window.__pageLog.map((entry) => ({ ...entry }))),
    toasts: () =>
      session.page.evaluate(() =>
        [...document.querySelectorAll('[data-type]')].map((toast) => ({
          type: toast.dataset.type,
          message: toast.querySelector('span').textContent,
        })),
      ),
    waitForToast: (message) => session.page.locator('[data-type] span', { hasText: message }).first().waitFor(),
    // The calls of the program's commands, in order, without the bridge's own.
    commandCalls: async () =>
      (await session.calls())
        .filter((call) => !call.command.startsWith('plugin:event|'))
        .map(({ command, args }) => ({ command, args })),
  });
}

// Draws the page in both schemes and the three languages in one browser and
// saves a screenshot of each; `prepare(session)` brings the page into the
// state to show. Each drawing must pass without policy violations.
export async function screenshotMatrix(server, assert, pageName, { name = pageName, prepare, ...options } = {}) {
  const session = await openSinglePage(server, pageName, options);
  try {
    for (const scheme of SCHEMES) {
      await session.page.emulateMedia({ colorScheme: scheme });
      for (const lang of LANGUAGES) {
        await session.visit({ lang });
        if (prepare) await prepare(session, lang);
        // The page scrolls inside its holder; the picture shows all of it.
        const height = await session.page.evaluate(() => document.querySelector('#app > div').scrollHeight);
        await session.page.setViewportSize({ width: 960, height: Math.max(700, height) });
        await session.screenshot(`${name}-${scheme}-${lang}`);
        assert.equal(await session.page.evaluate(() => document.documentElement.classList.contains('dark')), scheme === 'dark');
        await session.assertClean(assert, options.allowedErrors ?? []);
      }
    }
  } finally {
    await session.close();
  }
}
