// A shortcut that is not in service, as the settings window shows it: Home's
// shortcut pill and recorder status, and the Settings page's shortcut row,
// each with the reason, read at start-up and followed through
// `shortcut-registration-changed`.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BACKEND, openApp, startedUp } from './appBackend.js';
import { startServer } from './server.js';

const REASON = 'Control+Space is already taken by another program (BadAccess (attempt to access private resource denied))';
const FAILED = { failed: true, shortcut: 'Control+Space', reason: REASON };

const TEXTS = {
  en: {
    pill: 'Shortcut: Ctrl + Space · Not registered',
    status: 'Shortcut not available',
    home: `The shortcut Ctrl + Space is not registered: ${REASON} Choose another shortcut in Settings.`,
    row: `The shortcut Ctrl + Space is not registered: ${REASON} Click the button above and press another shortcut.`,
    ready: 'Press the shortcut to start recording',
  },
  zh: {
    pill: '快捷键: Ctrl + Space · 未注册',
    status: '快捷键不可用',
    home: `快捷键 Ctrl + Space 未注册：${REASON} 请在设置中选择其他快捷键。`,
    row: `快捷键 Ctrl + Space 未注册：${REASON} 请点击上方按钮，按下其他快捷键。`,
    ready: '按下快捷键开始录音',
  },
  ja: {
    pill: 'ショートカット: Ctrl + Space · 未登録',
    status: 'ショートカットは使用できません',
    home: `ショートカット Ctrl + Space は登録されていません：${REASON} 設定で別のショートカットを選んでください。`,
    row: `ショートカット Ctrl + Space は登録されていません：${REASON} 上のボタンをクリックして、別のショートカットを押してください。`,
    ready: 'ショートカットを押して録音を開始します',
  },
};

const squeeze = (text) => text.replace(/\s+/g, ' ').trim();

describe('shortcut registration', () => {
  let server;
  before(async () => (server = await startServer()));
  after(() => server.close());

  for (const [language, texts] of Object.entries(TEXTS)) {
    it(`shows a shortcut that is not registered on Home and in Settings until one registers, in ${language}`, async () => {
      const session = await openApp(server.url, {
        commands: {
          get_settings: { value: { ...BACKEND.get_settings.value, ui_language: language } },
          get_shortcut_registration: { value: FAILED },
        },
      });
      const { page } = session;
      const read = (selector) => page.locator(selector).first().innerText().then(squeeze);
      try {
        await session.goto();
        await startedUp(session);
        await page.setViewportSize({ width: 960, height: 700 });
        await page.locator('[data-page="home"] [data-shortcut-failure]').waitFor();
        assert.equal(await read('[data-shortcut]'), texts.pill);
        assert.equal(await read('[data-recorder-status]'), texts.status);
        assert.equal(await read('[data-page="home"] [data-shortcut-failure]'), texts.home);
        await session.screenshot(`shortcut-failed-home-${language}`);

        await page.click('[data-nav="settings"]');
        await page.locator('[data-content="settings"] [data-shortcut-failure]').waitFor();
        assert.equal(await read('[data-content="settings"] [data-shortcut-failure]'), texts.row);
        await page.locator('[data-shortcut-button]').scrollIntoViewIfNeeded();
        await session.screenshot(`shortcut-failed-settings-${language}`);

        // A shortcut registered: the row and Home read as usual again.
        await session.emit('shortcut-registration-changed', { failed: false });
        await page.locator('[data-shortcut-failure]').waitFor({ state: 'detached' });
        await page.click('[data-nav="home"]');
        await page.locator('[data-page="home"]').waitFor();
        assert.equal(await page.locator('[data-shortcut-failure]').count(), 0);
        assert.equal(await read('[data-recorder-status]'), texts.ready);
        // And one that fails later is shown again.
        await session.emit('shortcut-registration-changed', FAILED);
        await page.locator('[data-page="home"] [data-shortcut-failure]').waitFor();
        await session.assertClean(assert);
      } finally {
        await session.close();
      }
    });
  }
});
