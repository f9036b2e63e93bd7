// Every modal dialog of the settings window, opened as a user opens it: the
// focus moves into the dialog at once (its first field, or a confirmation's
// cancel button), so Escape closes it before any click into it, and the
// focus then goes back to the control that opened it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp, startedUp } from './appBackend.js';
import { startServer } from './server.js';

const SPACE = {
  id: 'm1',
  name: 'Mail',
  emoji: '📧',
  icon: 'mail',
  app_configs: [],
  url_configs: [],
  settings: {},
  is_enabled: true,
  is_default: false,
  created_at: 10,
  updated_at: 20,
};
const COMMANDS = {
  get_vocabulary: { value: [{ id: 'v1', term: 'Kubernetes', display_as: null, category: 'term', note: null, enabled: true }] },
  get_power_modes: { value: [SPACE] },
  get_apps: { value: [] },
};
// Found by the settings page's manual check only, not by the silent one at start.
const UPDATE = { rid: 7, currentVersion: '0.1.0', version: '0.2.0', date: '2026-02-01T00:00:00Z', body: 'Notes', rawJson: {} };

// [dialog, page, the control that opens it, the dialog's layer, where the focus goes]
const DIALOGS = [
  ['vocabulary entry', 'vocabulary', '[data-vocabulary-page] [data-add]', '[data-dialog]', '#vocab-category'],
  ['vocabulary clear-all confirmation', 'vocabulary', '[data-vocabulary-page] [data-clear]', '[role="alertdialog"]', '[role="alertdialog"] [data-cancel]'],
  ['Space editor', 'powermode', '[data-spaces-page] [data-add]', '[data-space-editor]', '#space-name'],
  ['Space delete confirmation', 'powermode', '[data-space] [data-delete]', '[role="alertdialog"]', '[role="alertdialog"] [data-cancel]'],
  ['sign-out confirmation', 'profile', '[data-logout]', '[data-confirm-layer]', '[data-confirm-layer] [data-cancel]'],
  ['update dialog', 'settings', '[data-check-update]', '[data-update-dialog]', '[data-update-action="remind-later"]'],
];

describe('dialogs', () => {
  let server;
  before(async () => (server = await startServer()));
  after(() => server.close());

  it('take the focus when they open, close on Escape at once and give the focus back', async () => {
    const session = await openApp(server.url, { commands: COMMANDS });
    const { page } = session;
    try {
      await session.goto();
      await startedUp(session);
      for (const [name, target, opener, layer, focused] of DIALOGS) {
        await page.click(`[data-nav="${target}"]`);
        const control = page.locator(opener);
        // The settings page's check button is enabled once its version is read.
        await control.and(page.locator(':enabled')).waitFor();
        if (target === 'settings') await session.setCommand('plugin:updater|check', { value: UPDATE });
        await control.click();
        await page.locator(layer).waitFor();
        assert.equal(await page.evaluate((css) => document.activeElement?.matches(css) ?? false, focused), true, `${name}: focus inside`);
        await page.keyboard.press('Escape');
        await page.locator(layer).waitFor({ state: 'detached' });
        assert.equal(await page.evaluate((css) => document.activeElement === document.querySelector(css), opener), true, `${name}: focus back`);
      }
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });
});
