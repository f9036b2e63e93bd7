// Updates with the fake bridge: the Software Update card's manual check and its
// three-second messages, the update dialog through its states (progress on the
// download channel, the installing state, the error box), Escape and the dark
// layer ignored while busy, the settings window's automatic check three
// seconds after start-up, and the dialog drawn in both themes and languages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import en from '../../src/lib/i18n/texts/en.js';
import ja from '../../src/lib/i18n/texts/ja.js';
import zh from '../../src/lib/i18n/texts/zh.js';
import { layoutFindings } from './harness.js';
import { openApp, startedUp } from './appBackend.js';
import { LANGUAGES, SCHEMES, holdClock, openSinglePage, startPagesServer } from './singlePage.js';
import { startServer } from './server.js';

const TEXTS = { en, ja, zh };
const UPDATE = {
  rid: 41,
  currentVersion: '1.2.3',
  version: '1.3.0',
  date: '2026-02-01T00:00:00Z',
  body: 'Faster start-up\nFewer dropped words',
  rawJson: {},
};
const SETTINGS_PAGE = {
  'plugin:app|version': { value: '1.2.3' },
  get_settings: {
    value: {
      ui_language: 'en',
      asr_language: 'zh',
      audio_encoding: 'opus',
      recording_mode: 'toggle',
      auto_punctuation: true,
      show_text_in_floating_window: false,
      show_in_dock: true,
      shortcut: 'Control+Space',
    },
  },
  get_available_models: { value: { tier: 'pro', ai_providers: [], ai_models: {}, asr_providers: [], features: [] } },
  get_user_preferences: { value: {} },
  check_permissions: { value: { microphone: true, accessibility: true, input_monitoring: true } },
  'plugin:updater|check': { value: UPDATE },
  'plugin:updater|download_and_install': { held: true },
  'plugin:process|restart': { value: null },
};

const text = async (page, selector) => (await page.locator(selector).textContent()).trim();
const dialogShown = async (page) => (await page.locator('[role="dialog"]').count()) === 1;
const buttons = (page) => page.locator('[data-update-action]').evaluateAll((all) => all.map((b) => [b.dataset.updateAction, b.disabled]));

// The channel the page handed to the download command.
async function downloadChannel(session) {
  const call = (await session.calls()).findLast((c) => c.command === 'plugin:updater|download_and_install');
  assert.ok(call, 'download started');
  return call.args.onEvent.__channel__;
}
const send = (session, channel, message) =>
  session.page.evaluate(([id, m]) => window.__orvaneFake.send(id, m), [channel, message]);

// Escape and a click on the dark layer; answers whether the dialog stayed.
async function tryToDismiss(page) {
  await page.keyboard.press('Escape');
  const afterEscape = await dialogShown(page);
  await page.locator('[data-update-backdrop]').click({ position: { x: 5, y: 5 } });
  return afterEscape && (await dialogShown(page));
}

async function openDialog(session) {
  await session.page.locator('[data-settings-page]').waitFor();
  await session.page.locator('[data-version]', { hasText: 'v1.2.3' }).waitFor();
  await session.page.click('[data-check-update]');
  await session.page.locator('[role="dialog"]').waitFor();
}

// The updater's refusal when the program cannot replace its own executable.
const UNWRITABLE = "updates cannot be installed: the program's folder /opt/orvane is not writable (Read-only file system)";

describe('updates on the settings page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  const openSettings = (options = {}) =>
    openSinglePage(server, 'settings', { beforeLoad: holdClock, ...options, commands: { ...SETTINGS_PAGE, ...options.commands } });

  it('shows the manual check running, then its outcome for three seconds', async () => {
    const session = await openSettings({ commands: { 'plugin:updater|check': { held: true } } });
    const { page } = session;
    try {
      await page.locator('[data-update-version]', { hasText: 'Version: 1.2.3' }).waitFor();
      const cases = [
        [{ value: null }, 'You are up to date', /text-green/],
        // The backend's rejections are plain texts; the page shows its own.
        [{ error: 'HTTP 503 from the update server' }, '检查更新失败', /text-destructive/],
        // Except the one the user can act on: the program's folder is read-only.
        [{ error: UNWRITABLE }, 'Orvane cannot update itself: its folder /opt/orvane is not writable', /text-destructive/],
      ];
      for (const [answer, message, colour] of cases) {
        await page.click('[data-check-update]');
        await page.locator('[data-check-update]', { hasText: 'Checking...' }).waitFor();
        assert.equal(await page.isDisabled('[data-check-update]'), true);
        await page.evaluate((a) => window.__orvaneFake.release('plugin:updater|check', a), answer);
        await page.locator('[data-update-message]', { hasText: message }).waitFor();
        assert.match(await page.getAttribute('[data-update-message]', 'class'), colour);
        assert.equal(await text(page, '[data-check-update]'), 'Check for Updates');
        assert.equal(await page.isDisabled('[data-check-update]'), false);
        assert.equal(await dialogShown(page), false);
        await page.clock.runFor(2999);
        assert.equal(await page.locator('[data-update-message]').count(), 1);
        await page.clock.runFor(1);
        await page.locator('[data-update-message]').waitFor({ state: 'detached' });
      }
      // Each manual check asked the updater once, with no options.
      const checks = (await session.commandCalls()).filter((c) => c.command === 'plugin:updater|check');
      assert.deepEqual(checks, [
        { command: 'plugin:updater|check', args: {} },
        { command: 'plugin:updater|check', args: {} },
        { command: 'plugin:updater|check', args: {} },
      ]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('walks the dialog from the found update through the download to the restart', async () => {
    const session = await openSettings();
    const { page } = session;
    try {
      await openDialog(session);
      assert.equal(await text(page, '[data-update-title]'), 'New Version Available');
      assert.equal(await text(page, '[data-update-versions]'), 'v1.2.3 → v1.3.0');
      assert.equal(await page.locator('[data-update-notes] div').textContent(), UPDATE.body);
      assert.deepEqual(await buttons(page), [['remind-later', false], ['update-now', false]]);
      assert.equal(await page.getAttribute('[data-update-backdrop]', 'aria-label'), 'Close update dialog');
      assert.equal(await page.getAttribute('[role="dialog"]', 'aria-modal'), 'true');
      assert.equal(await page.locator('[data-update-message]').count(), 0);

      // Not busy: Escape, the dark layer and Remind Me Later each close it,
      // and a later check shows the same update again.
      for (const dismiss of [
        () => page.keyboard.press('Escape'),
        () => page.locator('[data-update-backdrop]').click({ position: { x: 5, y: 5 } }),
        () => page.click('[data-update-action="remind-later"]'),
      ]) {
        await dismiss();
        await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
        await page.click('[data-check-update]');
        await page.locator('[role="dialog"]').waitFor();
      }

      await page.click('[data-update-action="update-now"]');
      await page.locator('[data-update-title]', { hasText: 'Downloading Update' }).waitFor();
      const channel = await downloadChannel(session);
      const download = (await session.commandCalls()).findLast((c) => c.command === 'plugin:updater|download_and_install');
      assert.deepEqual(download.args, { onEvent: { __channel__: channel }, rid: 41 });
      assert.deepEqual(await buttons(page), [['downloading', true]]);
      assert.equal(await page.locator('[data-update-notes]').count(), 0);

      await send(session, channel, { event: 'Started', data: { contentLength: 4000 } });
      const steps = [
        [1000, '25%'],
        [1000, '50%'],
        [2000, '100%'],
      ];
      assert.equal(await text(page, '[data-update-percent]'), '0%');
      for (const [chunkLength, percent] of steps) {
        await send(session, channel, { event: 'Progress', data: { chunkLength } });
        await page.locator('[data-update-percent]', { hasText: percent }).waitFor();
        assert.equal(await page.$eval('[data-update-bar]', (bar) => bar.style.width), percent);
        if (percent === '25%') assert.equal(await tryToDismiss(page), true, 'stays open while downloading');
      }

      await send(session, channel, { event: 'Finished' });
      await page.locator('[data-update-title]', { hasText: 'Update Ready' }).waitFor();
      assert.equal(await page.locator('[data-update-spinner]').count(), 1);
      assert.equal(await page.locator('[data-update-progress]').count(), 0);
      assert.equal(await text(page, '[data-update-install-prompt]'), en.update.installPrompt);
      await page.evaluate(() => window.__orvaneFake.release('plugin:updater|download_and_install', { value: null }));
      assert.deepEqual(await buttons(page), [['restart-later', false], ['restart-now', false]]);
      assert.equal(await tryToDismiss(page), true, 'stays open while installing');

      await page.click('[data-update-action="restart-now"]');
      await page.waitForFunction(() => window.__orvaneFake.calls.some((c) => c.command === 'plugin:process|restart'));
      await page.click('[data-update-action="restart-later"]');
      await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('keeps the bar at 0 without a length, and offers the same update again after a failed download', async () => {
    const session = await openSettings();
    const { page } = session;
    try {
      await openDialog(session);
      await page.click('[data-update-action="update-now"]');
      let channel = await downloadChannel(session);
      await send(session, channel, { event: 'Started', data: {} });
      for (let i = 0; i < 3; i += 1) await send(session, channel, { event: 'Progress', data: { chunkLength: 5000 } });
      assert.equal(await text(page, '[data-update-percent]'), '0%');
      assert.equal(await page.$eval('[data-update-bar]', (bar) => bar.style.width), '0%');
      // The backend's rejection is a plain text: the page shows its own.
      await page.evaluate(() =>
        window.__orvaneFake.release('plugin:updater|download_and_install', { error: 'signature does not match the key' }),
      );
      await page.locator('[data-update-error]', { hasText: '下载更新失败' }).waitFor();
      assert.equal(await text(page, '[data-update-title]'), 'New Version Available');
      assert.equal(await text(page, '[data-update-versions]'), 'v1.2.3 → v1.3.0');
      assert.deepEqual(await buttons(page), [['remind-later', false], ['update-now', false]]);

      await page.click('[data-update-action="update-now"]');
      await page.locator('[data-update-error]').waitFor({ state: 'visible' });
      channel = await downloadChannel(session);
      const downloads = (await session.commandCalls()).filter((c) => c.command === 'plugin:updater|download_and_install');
      assert.deepEqual(downloads.map((c) => c.args.rid), [41, 41]);
      await send(session, channel, { event: 'Started', data: { contentLength: 10 } });
      await send(session, channel, { event: 'Progress', data: { chunkLength: 3 } });
      await page.locator('[data-update-percent]', { hasText: '30%' }).waitFor();
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  // The card's message and the dialog in its three looks, in both themes and
  // the three languages, as the window shows them.
  it('draws the card and the dialog in both themes and three languages', async () => {
    const session = await openSettings({ commands: { 'plugin:updater|check': { value: null } } });
    const { page } = session;
    try {
      for (const scheme of SCHEMES) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const lang of LANGUAGES) {
          const texts = TEXTS[lang];
          await session.visit({ lang });
          await page.locator('[data-version]', { hasText: 'v1.2.3' }).waitFor();
          await page.click('[data-check-update]');
          await page.locator('[data-update-message]', { hasText: texts.settings.latestVersion }).waitFor();
          await session.screenshot(`update-card-${scheme}-${lang}`);
          assert.deepEqual(await layoutFindings(page, { only: '[data-update-message]' }), [], `up to date ${scheme} ${lang}`);

          await session.setCommand('plugin:updater|check', { value: UPDATE });
          await page.click('[data-check-update]');
          await page.locator('[data-update-title]', { hasText: texts.update.available }).waitFor();
          await session.screenshot(`update-dialog-available-${scheme}-${lang}`);
          assert.deepEqual(await layoutFindings(page, { only: '[role="dialog"]' }), [], `available ${scheme} ${lang}`);

          await page.click('[data-update-action="update-now"]');
          const channel = await downloadChannel(session);
          await send(session, channel, { event: 'Started', data: { contentLength: 100 } });
          await send(session, channel, { event: 'Progress', data: { chunkLength: 40 } });
          await page.locator('[data-update-percent]', { hasText: '40%' }).waitFor();
          assert.equal(await text(page, '[data-update-title]'), texts.update.downloading);
          await session.screenshot(`update-dialog-downloading-${scheme}-${lang}`);
          assert.deepEqual(await layoutFindings(page, { only: '[role="dialog"]' }), [], `downloading ${scheme} ${lang}`);

          await send(session, channel, { event: 'Finished' });
          await page.locator('[data-update-title]', { hasText: texts.update.ready }).waitFor();
          assert.equal(await text(page, '[data-update-install-prompt]'), texts.update.installPrompt);
          await session.screenshot(`update-dialog-installing-${scheme}-${lang}`);
          assert.deepEqual(await layoutFindings(page, { only: '[role="dialog"]' }), [], `installing ${scheme} ${lang}`);

          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), scheme === 'dark');
          await session.assertClean(assert);
        }
      }
    } finally {
      await session.close();
    }
  });
});

describe('the automatic update check', () => {
  let server;
  before(async () => (server = await startServer()));
  after(() => server.close());

  async function withApp(label, check, body) {
    const session = await openApp(server.url, { label, commands: { 'plugin:updater|check': check }, beforeLoad: holdClock });
    try {
      await session.goto();
      await startedUp(session);
      await body(session, session.page);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  }
  const checkTimes = async (session) => {
    const calls = await session.calls();
    const started = calls.find((c) => c.command === 'is_fn_key_available').at;
    return calls.filter((c) => c.command === 'plugin:updater|check').map((c) => c.at - started);
  };

  it('checks silently 3 s after start-up in the settings window and opens the dialog for an update', async () => {
    await withApp('settings', { value: UPDATE }, async (session, page) => {
      await page.clock.runFor(2999);
      assert.deepEqual(await checkTimes(session), []);
      await page.clock.runFor(1);
      await page.locator('[role="dialog"]').waitFor();
      assert.deepEqual(await checkTimes(session), [3000]);
      assert.equal(await text(page, '[data-update-versions]'), 'v1.2.3 → v1.3.0');
      await page.keyboard.press('Escape');
      await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
    });
  });

  for (const [what, check] of [
    ['nothing new', { value: null }],
    ['a failed check', { error: 'HTTP 500' }],
    ['a check refused for a read-only program folder', { error: UNWRITABLE }],
  ]) {
    it(`shows nothing after ${what}`, async () => {
      await withApp('settings', check, async (session, page) => {
        await page.clock.runFor(3000);
        await page.waitForFunction(() => window.__orvaneFake.calls.some((c) => c.command === 'plugin:updater|check'));
        await page.clock.runFor(3000);
        assert.equal(await dialogShown(page), false);
        assert.equal(await page.locator('[data-type]').count(), 0, 'no toast');
      });
    });
  }

  it('never checks in the recorder panel', async () => {
    await withApp('main', { value: UPDATE }, async (session, page) => {
      await page.clock.runFor(10_000);
      assert.deepEqual(await checkTimes(session), []);
      assert.equal(await dialogShown(page), false);
    });
  });
});
