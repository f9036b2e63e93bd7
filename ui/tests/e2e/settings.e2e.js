// The settings page with the fake bridge: what it reads, the command and
// arguments of every control, refused saves, the signed-out model card and
// the shortcut capture with its capture flag.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import ja from '../../src/lib/i18n/texts/ja.js';
import { holdClock, openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';

const SETTINGS = {
  ui_language: 'en',
  asr_language: 'zh',
  audio_encoding: 'opus',
  recording_mode: 'toggle',
  auto_punctuation: true,
  show_text_in_floating_window: false,
  show_in_dock: true,
  shortcut: 'Control+Space',
  preferred_ai_provider: '',
  preferred_ai_model: '',
  preferred_asr_provider: '',
};
const MODELS = {
  tier: 'pro',
  ai_providers: ['openai', 'claude', 'bare'],
  ai_models: { openai: ['gpt-a', 'gpt-b'], claude: ['c-1'] },
  default_ai_provider: 'openai',
  default_ai_model: 'gpt-a',
  asr_providers: ['asr-x', 'asr-y'],
  default_asr_provider: 'asr-x',
  features: [],
};
const SETTERS = [
  'set_ui_language',
  'set_asr_language',
  'set_audio_encoding',
  'set_recording_mode',
  'set_auto_punctuation',
  'set_show_text_in_floating_window',
  'set_show_in_dock',
  'set_shortcut',
  'set_shortcut_capture_enabled',
  'update_user_preferences',
];
const answers = (overrides = {}) => ({
  'plugin:app|version': { value: '1.2.3' },
  get_settings: { value: SETTINGS },
  get_available_models: { value: MODELS },
  get_user_preferences: { value: { preferred_ai_provider: null, preferred_ai_model: 'gpt-b', preferred_asr_provider: null } },
  check_permissions: { value: { microphone: true, accessibility: true, input_monitoring: true } },
  ...Object.fromEntries(SETTERS.map((name) => [name, { value: null }])),
  ...overrides,
});

const selected = (page, id) => page.$eval(id, (select) => select.value);
const shortcutText = async (page) => (await page.locator('[data-shortcut-button]').textContent()).trim();
const toggle = (page, name) => page.locator(`label:has([data-switch="${name}"])`).click();
const checked = (page, name) => page.isChecked(`[data-switch="${name}"]`);

async function ready(page) {
  await page.locator('[data-tier]').waitFor();
  await page.locator('[data-permission-banner]').waitFor({ state: 'detached' });
}

// The program's commands sent after this point.
async function afterLoad(session) {
  const calls = await session.commandCalls();
  const skip = calls.length;
  return {
    calls: async () => (await session.commandCalls()).slice(skip),
  };
}

// Toasts remove themselves after two seconds; with the clock held none
// vanishes before the test reads it.
const openSettings = (server, options) => openSinglePage(server, 'settings', { beforeLoad: holdClock, ...options });

describe('settings page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('reads the version, the settings, the offer and the preferences, and shows them', async () => {
    const session = await openSettings(server, { commands: answers() });
    const { page } = session;
    try {
      await ready(page);
      const names = (await session.commandCalls()).map((call) => call.command);
      assert.deepEqual(
        names.filter((name) => name !== 'check_permissions'),
        ['plugin:app|version', 'get_settings', 'get_available_models', 'get_user_preferences'],
      );
      assert.equal(names.filter((name) => name === 'check_permissions').length, 1);
      assert.equal((await page.locator('[data-version]').textContent()).trim(), 'v1.2.3');
      assert.deepEqual(
        await Promise.all(['#ui-language', '#asr-language', '#audio-encoding', '#recording-mode', '#ai-provider', '#ai-model', '#asr-provider'].map((id) => selected(page, id))),
        ['en', 'zh', 'opus', 'toggle', 'openai', 'gpt-b', 'asr-x'],
      );
      assert.deepEqual([await checked(page, 'auto-punctuation'), await checked(page, 'floating-text')], [true, false]);
      assert.equal(await shortcutText(page), 'Ctrl + Space');
      assert.equal((await page.locator('[data-tier]').textContent()).trim(), 'Tier: pro');
      // Not a Mac: no Dock row; the guide inside shows no continue button.
      assert.equal(await page.locator('[data-dock-row], [data-continue]').count(), 0);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('saves every control through its own command', async () => {
    const session = await openSettings(server, { commands: answers() });
    const { page } = session;
    try {
      await ready(page);
      const since = await afterLoad(session);
      const steps = [
        [() => page.selectOption('#asr-language', 'yue'), 'set_asr_language', { language: 'yue' }, 'Recognition language saved'],
        [() => page.selectOption('#audio-encoding', 'pcm'), 'set_audio_encoding', { encoding: 'pcm' }, 'Audio encoding saved'],
        [() => page.selectOption('#recording-mode', 'hold'), 'set_recording_mode', { mode: 'hold' }, 'Recording mode saved'],
        [() => toggle(page, 'auto-punctuation'), 'set_auto_punctuation', { enabled: false }, 'Auto punctuation updated'],
        [() => toggle(page, 'floating-text'), 'set_show_text_in_floating_window', { enabled: true }, 'Floating text visibility updated'],
        // A provider whose list lacks the model moves it to the list's first.
        [() => page.selectOption('#ai-provider', 'claude'), 'update_user_preferences', { preferredAiProvider: 'claude', preferredAiModel: 'c-1' }, 'AI provider saved'],
        // A provider without models keeps the model name.
        [() => page.selectOption('#ai-provider', 'bare'), 'update_user_preferences', { preferredAiProvider: 'bare', preferredAiModel: 'c-1' }, 'AI provider saved'],
        [() => page.selectOption('#ai-provider', 'openai'), 'update_user_preferences', { preferredAiProvider: 'openai', preferredAiModel: 'gpt-a' }, 'AI provider saved'],
        [() => page.selectOption('#ai-model', 'gpt-b'), 'update_user_preferences', { preferredAiProvider: 'openai', preferredAiModel: 'gpt-b' }, 'AI provider saved'],
        [() => page.selectOption('#asr-provider', 'asr-y'), 'update_user_preferences', { preferredAsrProvider: 'asr-y' }, 'ASR provider saved'],
        [() => page.click('[data-restore-default]'), 'set_shortcut', { shortcut: 'Control+Space' }, 'Shortcut saved'],
      ];
      for (const [act, command, args, toast] of steps) {
        const before = (await since.calls()).length;
        await act();
        await session.waitForToast(toast);
        const sent = (await since.calls()).slice(before);
        assert.deepEqual(sent[0], { command, args }, command);
        if (command === 'update_user_preferences' && args.preferredAiProvider === 'bare') {
          assert.equal(await page.locator('#ai-model').count(), 0, 'no model select for a provider without models');
        }
      }
      await page.click('[data-clear-shortcut]');
      await page.locator('[data-shortcut-button]', { hasText: 'Not set' }).waitFor();
      assert.deepEqual((await since.calls()).slice(-2), [
        { command: 'set_shortcut', args: { shortcut: '' } },
        { command: 'set_shortcut_capture_enabled', args: { enabled: false } },
      ]);

      // The theme lives in the page only.
      const beforeTheme = (await since.calls()).length;
      await page.click('[data-theme-tile="dark"]');
      await session.waitForToast('Theme updated');
      assert.equal(await page.getAttribute('[data-theme-tile="dark"]', 'aria-checked'), 'true');
      assert.equal(await page.getAttribute('[data-theme-tile="light"]', 'aria-checked'), 'false');
      assert.deepEqual(
        await page.evaluate(() => [localStorage.getItem('orvane-theme'), document.documentElement.classList.contains('dark')]),
        ['dark', true],
      );
      assert.deepEqual((await since.calls()).slice(beforeTheme), []);
      assert.equal((await session.toasts()).every((toast) => toast.type === 'success'), true);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('refused saves: switches that must flip back do, selects keep the choice, providers come back', async () => {
    const refusals = Object.fromEntries(SETTERS.map((name) => [name, { error: `${name} refused` }]));
    const session = await openSettings(server, {
      commands: answers({ ...refusals, update_user_preferences: { error: '更新偏好失败' } }),
    });
    const { page } = session;
    try {
      await ready(page);
      await page.selectOption('#audio-encoding', 'pcm');
      await session.waitForToast('Save failed');
      assert.equal(await selected(page, '#audio-encoding'), 'pcm');

      await toggle(page, 'auto-punctuation');
      await page.waitForFunction(() => document.querySelectorAll('[data-type="error"]').length === 2);
      assert.equal(await checked(page, 'auto-punctuation'), false);

      await toggle(page, 'floating-text');
      await page.waitForFunction(() => document.querySelectorAll('[data-type="error"]').length === 3);
      assert.equal(await checked(page, 'floating-text'), false);

      await page.selectOption('#ai-provider', 'claude');
      await session.waitForToast('更新偏好失败');
      assert.deepEqual([await selected(page, '#ai-provider'), await selected(page, '#ai-model')], ['openai', 'gpt-b']);
      assert.deepEqual(
        await page.$$eval('#ai-model option', (options) => options.map((option) => option.value)),
        ['gpt-a', 'gpt-b'],
      );
      await page.selectOption('#asr-provider', 'asr-y');
      await page.waitForFunction(() => document.querySelectorAll('[data-type="error"]').length === 5);
      assert.equal(await selected(page, '#asr-provider'), 'asr-x');

      assert.deepEqual(
        (await session.toasts()).map((toast) => toast.message),
        ['Save failed', 'Save failed', 'Save failed', '更新偏好失败', '更新偏好失败'],
      );
      await session.assertClean(assert, [/Failed to save/]);
    } finally {
      await session.close();
    }
  });

  it('confirms a new interface language in that language; a refused one changes nothing', async () => {
    const session = await openSettings(server, { commands: answers() });
    const { page } = session;
    try {
      await ready(page);
      await page.selectOption('#ui-language', 'ja');
      await session.waitForToast(ja.settings.uiLanguageSaved);
      assert.equal((await page.locator('h1').textContent()).trim(), ja.settings.title);
      assert.deepEqual((await session.commandCalls()).at(-1), { command: 'set_ui_language', args: { language: 'ja' } });

      await session.setCommand('set_ui_language', { error: '保存失败' });
      await page.selectOption('#ui-language', 'en');
      await session.waitForToast(ja.common.saveFailed);
      assert.equal((await page.locator('h1').textContent()).trim(), ja.settings.title);
      assert.equal(await selected(page, '#ui-language'), 'en');
      await session.assertClean(assert, [/Failed to save UI language/]);
    } finally {
      await session.close();
    }
  });

  it('signed out: the model card asks to sign in after the error toast; unread settings show the fallbacks', async () => {
    const session = await openSettings(server, {
      commands: answers({ get_available_models: { error: '未登录' }, get_settings: { error: '读取设置失败' } }),
    });
    const { page } = session;
    try {
      await page.locator('[data-please-login]').waitFor();
      assert.deepEqual((await session.toasts()).map((toast) => [toast.type, toast.message]), [
        ['error', 'Failed to load settings'],
        ['error', 'Failed to load available models'],
      ]);
      assert.equal((await page.locator('[data-please-login]').textContent()).trim(), 'Please sign in first');
      assert.equal(await page.locator('#ai-provider, #ai-model, #asr-provider, [data-tier]').count(), 0);
      assert.equal((await session.commandCalls()).some((call) => call.command === 'get_user_preferences'), false);
      assert.deepEqual(
        await Promise.all(['#ui-language', '#asr-language', '#audio-encoding', '#recording-mode'].map((id) => selected(page, id))),
        ['system', 'zh', 'pcm', 'toggle'],
      );
      assert.equal(await shortcutText(page), '⌘ + ⇧ + Space');
      assert.deepEqual([await checked(page, 'auto-punctuation'), await checked(page, 'floating-text')], [true, false]);
      // Each control still sends only its own field.
      await page.selectOption('#recording-mode', 'hold');
      await session.waitForToast('Recording mode saved');
      assert.deepEqual((await session.commandCalls()).at(-1), { command: 'set_recording_mode', args: { mode: 'hold' } });
      await session.assertClean(assert, [/Failed to load (settings|available models)/]);
    } finally {
      await session.close();
    }
  });

  it('captures a shortcut on the button with the capture flag around it', async () => {
    const session = await openSettings(server, { commands: answers() });
    const { page } = session;
    const button = '[data-shortcut-button]';
    const flags = async () =>
      (await session.commandCalls()).filter((call) => call.command === 'set_shortcut_capture_enabled').map((call) => call.args.enabled);
    const saves = async () => (await session.commandCalls()).filter((call) => call.command === 'set_shortcut').map((call) => call.args.shortcut);
    try {
      await ready(page);
      // Keys elsewhere on the page are never captured.
      await page.keyboard.press('Control+k');
      await page.click(button);
      assert.equal(await shortcutText(page), 'Press a shortcut...');
      await page.keyboard.press('a');
      await session.waitForToast('The shortcut must include at least one modifier key (Command, Control, Shift, Alt, or Fn)');
      await page.keyboard.press('Shift');
      assert.equal(await shortcutText(page), 'Press a shortcut...');
      await page.keyboard.press('Control+Shift+F12');
      await page.locator(button, { hasText: 'Ctrl + ⇧ + F12' }).waitFor();
      await session.waitForToast('Shortcut saved');
      assert.deepEqual(await flags(), [true, false]);

      // Each press below follows a fresh click on the button.
      const cases = [
        ['Control+a', 'Control+A', 'Ctrl + A'],
        ['Alt+Space', 'Alt+Space', '⌥ + Space'],
        ['F5', 'F5', 'F5'],
        ['Shift+Digit1', 'Shift+!', '⇧ + !'],
      ];
      for (const [keys, saved, shown] of cases) {
        await page.click(button);
        await page.keyboard.press(keys);
        await page.locator(button, { hasText: shown }).waitFor();
        assert.equal((await saves()).at(-1), saved);
      }
      // The release of Space after Alt+Space did not start a new capture.
      assert.deepEqual(await flags(), [true, false, true, false, true, false, true, false, true, false]);

      // Escape: no save, the flag cleared.
      const savedSoFar = (await saves()).length;
      // The focused button still starts a capture from the keyboard.
      await page.keyboard.press('Space');
      await page.locator(button, { hasText: 'Press a shortcut...' }).waitFor();
      await page.keyboard.press('Escape');
      await page.locator(button, { hasText: '⇧ + !' }).waitFor();
      await page.click(button);
      await page.keyboard.press('Escape');
      await page.locator(button, { hasText: '⇧ + !' }).waitFor();
      // Losing the focus ends a capture too.
      await page.click(button);
      await page.click('h1');
      await page.locator(button, { hasText: '⇧ + !' }).waitFor();
      assert.equal((await saves()).length, savedSoFar);
      assert.deepEqual((await flags()).slice(-4), [true, false, true, false]);

      // A combination the backend refuses: its text, and the old display.
      await session.setCommand('set_shortcut', { error: '注册快捷键失败: already grabbed' });
      await page.click(button);
      await page.keyboard.press('Control+Alt+KeyK');
      await session.waitForToast('注册快捷键失败: already grabbed');
      assert.equal(await shortcutText(page), '⇧ + !');
      assert.equal((await saves()).at(-1), 'Control+Alt+K');
      assert.equal((await flags()).at(-1), false);

      // Leaving the page while it captures clears the flag.
      await page.click(button);
      await page.waitForFunction(() => window.__orvaneFake.calls.at(-1).args.enabled === true);
      await page.evaluate(() => window.__page.$destroy());
      assert.equal((await flags()).at(-1), false);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('on a Mac shows the Dock switch, flips it back when refused, and restores Fn', async () => {
    const session = await openSettings(server, {
      platform: 'macos',
      commands: answers({ set_show_in_dock: { error: 'refused' } }),
    });
    const { page } = session;
    try {
      await ready(page);
      await toggle(page, 'dock');
      await session.waitForToast('Save failed');
      assert.equal(await checked(page, 'dock'), true);
      await page.click('[data-restore-default]');
      await page.locator('[data-shortcut-button]', { hasText: 'Fn' }).waitFor();
      const calls = await session.commandCalls();
      assert.deepEqual(
        calls.filter((call) => ['set_show_in_dock', 'set_shortcut'].includes(call.command)),
        [
          { command: 'set_show_in_dock', args: { enabled: false } },
          { command: 'set_shortcut', args: { shortcut: 'Fn' } },
        ],
      );
      // An Fn-only shortcut asks the guide for input monitoring too.
      await page.locator('[data-permission="input-monitoring"]').waitFor();
      await session.assertClean(assert, [/Failed to save dock visibility/]);
    } finally {
      await session.close();
    }
  });

  it('shows the permissions banner while something is missing', async () => {
    const session = await openSettings(server, {
      commands: answers({ check_permissions: { value: { microphone: false, accessibility: true, input_monitoring: false } } }),
    });
    try {
      await session.page.locator('[data-tier]').waitFor();
      await session.page.locator('[data-grant="microphone"]').waitFor();
      assert.equal((await session.page.locator('[data-permission-banner]').textContent()).trim(), 'Permissions');
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('draws in both themes and the three languages without policy violations', async () => {
    await screenshotMatrix(server, assert, 'settings', {
      commands: answers(),
      prepare: ({ page }) => ready(page),
    });
  });
});
