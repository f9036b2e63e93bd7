// The permission guide with the fake bridge, on this platform and with the
// bridge naming macOS: rows, status, the commands and the re-check poll.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { holdClock, openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';

const ALL = { microphone: true, accessibility: true, input_monitoring: true };
const check = (flags) => ({ check_permissions: { value: { ...ALL, ...flags } } });
const rowIds = (page) => page.evaluate(() => [...document.querySelectorAll('[data-permission]')].map((row) => row.dataset.permission));
const text = async (page, selector) => (await page.locator(selector).textContent()).trim();
const checks = async (session) => (await session.commandCalls()).filter((call) => call.command === 'check_permissions').length;

describe('permission guide', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('on this platform shows the microphone granted and continues', async () => {
    const session = await openSinglePage(server, 'permissions', { commands: check({}) });
    const { page } = session;
    try {
      await page.locator('[data-continue]').waitFor();
      assert.deepEqual(await rowIds(page), ['microphone']);
      assert.equal(await text(page, '[data-status]'), 'All set');
      assert.equal(await text(page, '[data-permission="microphone"] [data-pill]'), 'Granted');
      assert.equal(await page.locator('[data-check-again], [data-grant]').count(), 0);
      await page.click('[data-continue]');
      assert.deepEqual(await session.pageLog(), [
        { name: 'signOutInProgress', value: false },
        { name: 'onPermissionGranted', signingOut: false },
      ]);
      assert.deepEqual(await session.commandCalls(), [{ command: 'check_permissions', args: {} }]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('while the first check runs: Checking..., disabled, action needed', async () => {
    const session = await openSinglePage(server, 'permissions', { commands: { check_permissions: { pending: true } } });
    const { page } = session;
    try {
      await page.locator('[data-check-again][disabled]').waitFor();
      assert.equal(await text(page, '[data-check-again]'), 'Checking...');
      assert.equal(await text(page, '[data-status]'), 'Action needed');
      assert.equal(await page.locator('[data-continue]').count(), 0);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('a missing microphone offers the web view probe and a check again', async () => {
    const session = await openSinglePage(server, 'permissions', { commands: check({ microphone: false }) });
    const { page } = session;
    try {
      await page.locator('[data-grant="microphone"]').waitFor();
      assert.equal(await text(page, '[data-permission="microphone"] [data-pill]'), 'Action needed');
      // The page has no microphone to open here; the refusal is only logged.
      await page.click('[data-grant="microphone"]');
      await session.setCommand('check_permissions', { value: ALL });
      await page.click('[data-check-again]');
      await page.locator('[data-continue]').waitFor();
      assert.deepEqual(
        (await session.commandCalls()).map((call) => call.command),
        ['check_permissions', 'check_permissions'],
      );
      await session.assertClean(assert, [/Microphone permission denied/]);
    } finally {
      await session.close();
    }
  });

  it('on macOS a second grant press restarts the poll with a fresh count of fifteen', async () => {
    const session = await openSinglePage(server, 'permissions', {
      platform: 'macos',
      commands: { ...check({ accessibility: false }), open_accessibility_settings: { value: null }, restart_app: { value: null } },
      beforeLoad: holdClock,
    });
    const { page } = session;
    try {
      await page.locator('[data-grant="accessibility"]').waitFor();
      assert.deepEqual(await rowIds(page), ['microphone', 'accessibility']);
      assert.equal(await page.locator('[data-permission="accessibility"] [data-steps] li').count(), 3);
      await page.click('[data-restart]');

      await page.click('[data-grant="accessibility"]');
      await page.clock.runFor(2000 * 5);
      assert.equal(await checks(session), 1 + 5);
      await page.click('[data-grant="accessibility"]');
      await page.clock.runFor(2000 * 20);
      assert.equal(await checks(session), 1 + 5 + 15);

      const commands = (await session.commandCalls()).map((call) => call.command).filter((name) => name !== 'check_permissions');
      assert.deepEqual(commands, ['restart_app', 'open_accessibility_settings', 'open_accessibility_settings']);

      // A poll whose check finds everything granted stops there.
      await page.click('[data-grant="accessibility"]');
      await session.setCommand('check_permissions', { value: ALL });
      await page.clock.runFor(2000);
      await page.locator('[data-continue]').waitFor();
      await page.clock.runFor(2000 * 5);
      assert.equal(await checks(session), 1 + 5 + 15 + 1);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('on macOS input monitoring counts only when the shortcut needs it', async () => {
    const session = await openSinglePage(server, 'permissions', {
      platform: 'macos',
      commands: { ...check({ input_monitoring: false }), open_input_monitoring_settings: { value: null } },
    });
    const { page } = session;
    try {
      await page.locator('[data-continue]').waitFor();
      assert.deepEqual(await rowIds(page), ['microphone', 'accessibility']);
      assert.equal(await page.locator('[data-restart]').count(), 0);

      await session.visit({ props: JSON.stringify({ requiresInputMonitoring: true }) });
      await page.locator('[data-grant="input-monitoring"]').waitFor();
      assert.deepEqual(await rowIds(page), ['microphone', 'accessibility', 'input-monitoring']);
      assert.equal(await text(page, '[data-status]'), 'Action needed');
      await page.click('[data-grant="input-monitoring"]');
      await page.waitForFunction(() => window.__orvaneFake.calls.some((call) => call.command === 'open_input_monitoring_settings'));
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('draws in both themes and the three languages without policy violations', async () => {
    await screenshotMatrix(server, assert, 'permissions', {
      platform: 'macos',
      props: { requiresInputMonitoring: true },
      commands: check({ accessibility: false, input_monitoring: false }),
      prepare: ({ page }) => page.locator('[data-grant="input-monitoring"]').waitFor(),
    });
  });
});
