// Drives the built page in Debian's chromium with a fake bridge. One browser
// serves every session of a test file (starting one costs seconds); each
// session gets a fresh browser context, so no storage or cookie is shared
// between sessions. Every page records policy violations, uncaught
// exceptions and console errors so that a test can assert there were none
// beyond the ones it expects.
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import { fakeBridgeScript } from './fakeBridge.js';

export const CHROMIUM = '/usr/bin/chromium';
export const OUTPUT = resolve(import.meta.dirname, '../../test-output');

const ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let browser = null;
function sharedBrowser() {
  browser ??= chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  return browser;
}
// The browser is a child process: the test file ends only once it is closed.
after(async () => {
  if (browser) await (await browser).close();
  browser = null;
});

// Opens a session in a fresh browser context. Options: label ("settings"/"main"),
// commands (the answer table), platform (named by the bridge, "linux" by
// default), colorScheme, locale, beforeLoad(page) for
// routes or a clock before the page loads.
export async function openPage(serverUrl, { label, commands, platform, colorScheme = 'light', locale = 'en-US', beforeLoad } = {}) {
  const context = await (await sharedBrowser()).newContext({
    colorScheme,
    locale,
    // The windows' own sizes: the recorder panel's 360 x 140, the settings
    // window's 960 x 700.
    viewport: label === 'main' ? { width: 360, height: 140 } : { width: 960, height: 700 },
  });
  const page = await context.newPage();
  const problems = { consoleErrors: [], exceptions: [] };
  page.on('console', (message) => {
    if (message.type() === 'error') problems.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => problems.exceptions.push(String(error)));
  await page.addInitScript({ content: fakeBridgeScript({ label, commands, platform }) });
  if (beforeLoad) await beforeLoad(page);

  return {
    page,
    problems,
    goto: (path = '', waitUntil = 'load') => page.goto(serverUrl + path, { waitUntil }),
    calls: () => page.evaluate(() => window.__orvaneFake.calls.map((call) => ({ ...call }))),
    commandNames: async () =>
      (await page.evaluate(() => window.__orvaneFake.calls.map((call) => call.command))),
    setCommand: (command, entry) => page.evaluate(([c, e]) => window.__orvaneFake.setCommand(c, e), [command, entry]),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__orvaneFake.emit(e, p), [event, payload]),
    violations: () => page.evaluate(() => [...window.__orvaneFake.violations]),
    async screenshot(name) {
      mkdirSync(OUTPUT, { recursive: true });
      await page.screenshot({ path: join(OUTPUT, `${name}.png`), fullPage: true });
    },
    // Fails unless the page saw no policy violation, no uncaught exception and
    // no console error other than those matching `allowedErrors`.
    async assertClean(assert, allowedErrors = []) {
      assert.deepEqual(await this.violations(), [], 'policy violations');
      assert.deepEqual(problems.exceptions, [], 'uncaught exceptions');
      const unexpected = problems.consoleErrors.filter((text) => !allowedErrors.some((pattern) => pattern.test(text)));
      assert.deepEqual(unexpected, [], 'console errors');
    },
    async close() {
      await context.close();
    },
  };
}

// The desktop suites' layout probe (tests/desktop/layout/layout_probe.js),
// run in this browser for a state the real program's check cannot reach:
// its findings, one line each. Transitions are stopped first, so colours
// are read as drawn. Options as the probe's: {only} limits it to a subtree.
const LAYOUT_PROBE = readFileSync(resolve(import.meta.dirname, '../../../tests/desktop/layout/layout_probe.js'), 'utf8');
export function layoutFindings(page, options = {}) {
  return page.evaluate(
    ([probe, probeOptions]) => {
      if (!window.__layoutStill) {
        window.__layoutStill = new CSSStyleSheet();
        window.__layoutStill.replaceSync('*, *::before, *::after { transition: none !important; }');
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, window.__layoutStill];
      }
      return new Function(probe).call(null, probeOptions);
    },
    [LAYOUT_PROBE, options],
  );
}
