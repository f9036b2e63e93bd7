// The floating panel and the home page through whole dictations driven by
// pushed events, under the page clock; the three languages in both themes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BACKEND, SIGNED_OUT, openApp, startedUp } from './appBackend.js';
import { startServer } from './server.js';

const T0 = new Date('2026-03-02T08:00:00Z').getTime();
const LANGUAGES = {
  en: {
    pressShortcut: 'Press the shortcut to start recording',
    home: 'Home',
    processing: 'Processing...',
    startFailed: 'Recording could not start. Check that a microphone is connected.',
  },
  zh: { pressShortcut: '按下快捷键开始录音', home: '首页', processing: '处理中...', startFailed: '无法开始录音，请检查麦克风是否已连接。' },
  ja: {
    pressShortcut: 'ショートカットを押して録音を開始します',
    home: 'ホーム',
    processing: '処理中...',
    startFailed: '録音を開始できませんでした。マイクが接続されているか確認してください。',
  },
};

const settings = (fields) => ({
  get_settings: { value: { ...BACKEND.get_settings.value, ...fields } },
});

describe('recorder display', () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(() => server.close());

  async function withClock(options, body) {
    const session = await openApp(server.url, { ...options, beforeLoad: (page) => page.clock.install({ time: T0 }) });
    try {
      await session.goto();
      await startedUp(session);
      await session.page.clock.pauseAt(T0 + 60_000);
      await body(session, session.page);
    } finally {
      await session.close();
    }
  }

  const panel = (page) =>
    page.evaluate(() => {
      const node = document.querySelector('.floating-panel');
      return {
        state: node.dataset.panelState,
        status: node.querySelector('[data-status]')?.textContent.trim() ?? null,
        bars: [...node.querySelectorAll('.waveform-bar')].map((bar) => parseFloat(bar.style.height)),
        shimmer: node.querySelectorAll('.processing-bar').length,
        mic: node.querySelectorAll('[data-icon="mic"]').length,
        response: node.querySelector('[data-response]')?.textContent ?? null,
        shortcut: node.querySelector('[data-shortcut]')?.textContent ?? null,
        error: node.querySelector('[data-status]')?.classList.contains('error') ?? false,
        lines: [...node.querySelectorAll('p')].map((p) => p.textContent),
      };
    });

  it('runs the panel through a whole dictation', async () => {
    await withClock({ label: 'main' }, async (session, page) => {
      const start = await panel(page);
      assert.deepEqual(
        { state: start.state, status: start.status, mic: start.mic, shortcut: start.shortcut },
        { state: 'idle', status: 'Press the shortcut to start recording', mic: 1, shortcut: 'Ctrl + Space' },
      );
      assert.ok(await page.locator('.floating-panel.appeared').count());

      await session.emit('recording-state-changed', { state: 'starting' });
      await page.clock.runFor(2000);
      await session.emit('recording-state-changed', { state: 'recording' });
      await page.clock.runFor(57_000);
      let now = await panel(page);
      assert.equal(now.status, '0:59');
      assert.equal(now.bars.length, 7);
      for (const height of now.bars) assert.ok(height >= 2 && height <= 14, `bar of ${height}px`);
      await page.clock.runFor(1000);
      assert.equal((await panel(page)).status, '1:00');
      await session.screenshot('panel-recording');

      // Floating text off: the texts never show; switched on: at once.
      await session.emit('app-event', { type: 'transcript', payload: '你好世界' });
      assert.equal((await panel(page)).response, null);
      await session.emit('floating-text-visibility-changed', true);
      await page.locator('[data-response]', { hasText: '你好世界' }).waitFor();
      // The AI result streams in: its first piece replaces the transcript,
      // each further one extends it.
      await session.emit('app-event', { type: 'ai_delta', payload: '你好，' });
      assert.equal((await panel(page)).response, '你好，');
      await session.emit('app-event', { type: 'ai_delta', payload: '世' });
      await session.emit('app-event', { type: 'ai_delta', payload: '界' });
      assert.equal((await panel(page)).response, '你好，世界');

      await session.emit('recording-state-changed', { state: 'stopping' });
      await session.emit('recording-state-changed', { state: 'processing' });
      now = await panel(page);
      assert.deepEqual([now.state, now.status, now.shimmer, now.bars.length], ['processing', 'Processing...', 7, 0]);
      await session.screenshot('panel-processing');
      await page.clock.runFor(5000);

      await session.emit('app-event', { type: 'ai_complete', payload: '你好，世界。' });
      await session.emit('app-event', { type: 'device_fallback', payload: { device: 'USB' } });
      await session.emit('recording-state-changed', { state: 'idle' });
      now = await panel(page);
      assert.deepEqual([now.state, now.status, now.mic, now.response], ['idle', 'Press the shortcut to start recording', 1, '你好，世界。']);
      const hides = (await session.commandNames()).filter((name) => name === 'hide_recorder_panel');
      assert.equal(hides.length, 1);

      // The next recording clears the text and counts from zero.
      await session.emit('recording-state-changed', { state: 'recording' });
      now = await panel(page);
      assert.deepEqual([now.status, now.response], ['0:00', null]);

      await session.emit('recording-state-changed', { state: 'error' });
      now = await panel(page);
      assert.deepEqual([now.state, now.status, now.error, now.mic], ['error', 'Recording error', true, 1]);
      await session.emit('recording-state-changed', { state: 'error', message: '麦克风不可用' });
      assert.equal((await panel(page)).status, '麦克风不可用');
      // No microphone or no sound server: the backend's code becomes a text.
      await session.emit('recording-state-changed', { state: 'error', message: 'failed_to_start_recording' });
      assert.equal((await panel(page)).status, 'Recording could not start. Check that a microphone is connected.');
      await session.screenshot('panel-error');

      await page.locator('[data-status]').dispatchEvent('pointerdown', { button: 0 });
      await page.waitForFunction(() =>
        window.__orvaneFake.calls.some((call) => call.command === 'plugin:window|start_dragging'),
      );
      await session.assertClean(assert);
    });
  });

  it('shows no timer or bars while signed out, even when the backend records', async () => {
    await withClock({ label: 'main', commands: SIGNED_OUT }, async (session, page) => {
      await session.emit('recording-state-changed', { state: 'recording' });
      await page.clock.runFor(3000);
      const now = await panel(page);
      assert.deepEqual(now.lines, ['Please sign in first', 'Open the tray menu to sign in']);
      assert.deepEqual([now.status, now.bars.length, now.state], [null, 0, 'signed-out']);
      await session.screenshot('panel-signed-out');
      await session.assertClean(assert);
    });
  });

  it('shows the figures, the recorder status and the latest result on the home page', async () => {
    await withClock({ commands: settings({ shortcut: 'Control+Shift+Space' }) }, async (session, page) => {
      const figures = () =>
        page.$$eval('[data-figure]', (nodes) =>
          nodes.map((node) => `${node.dataset.figure} ${node.querySelector('[data-value]').textContent}`),
        );
      // 5430 s is 90.5 min and counts up; 89 s of saved time is 1 min.
      assert.deepEqual(await figures(), ['duration 91', 'characters 12,345', 'saved 1', 'speed 137']);
      assert.equal(await page.textContent('[data-page="home"] [data-shortcut]'), 'Shortcut: Ctrl + ⇧ + Space');
      assert.equal(await page.textContent('[data-connection]'), 'Connected');

      await session.setCommand('get_history_metrics', { value: {} });
      await session.emit('history-updated', null);
      await page.locator('[data-figure="characters"] [data-value]', { hasText: /^0$/ }).waitFor();
      assert.deepEqual(await figures(), ['duration 0', 'characters 0', 'saved 0', 'speed 0']);
      await session.setCommand('get_history_metrics', { error: 'history unreadable' });
      await session.emit('history-updated', null);
      await page.waitForFunction(
        () => window.__orvaneFake.calls.filter((call) => call.command === 'get_history_metrics').length === 3,
      );
      assert.deepEqual(await figures(), ['duration 0', 'characters 0', 'saved 0', 'speed 0']);

      await session.emit('recording-state-changed', { state: 'recording' });
      await page.clock.runFor(65_000);
      assert.equal(await page.textContent('[data-recorder-status]'), 'Recording... 1:05');
      assert.equal(await page.locator('[data-indicator="recording"] .level-bar').count(), 7);
      assert.equal(await page.locator('.home-ripple').count(), 2);
      await session.emit('app-event', { type: 'transcript', payload: 'first line\n  second line' });
      await page.locator('[data-latest-result]').waitFor();
      assert.equal(await page.textContent('[data-latest-result] p'), 'first line\n  second line');
      await session.screenshot('home-recording');

      await session.emit('recording-state-changed', { state: 'error', message: 'failed_to_start_recording' });
      assert.equal(
        await page.textContent('[data-recorder-status]'),
        'Recording could not start. Check that a microphone is connected.',
      );
      await session.emit('recording-state-changed', { state: 'error', message: '识别超时' });
      assert.equal(await page.textContent('[data-recorder-status]'), '识别超时');
      assert.equal(await page.locator('[data-indicator="error"] [data-icon="spinner"]').count(), 1);
      await session.emit('recording-state-changed', { state: 'recording' });
      assert.equal(await page.locator('[data-latest-result]').count(), 0);
      await session.assertClean(assert, [/Failed to load history metrics/]);
    });
  });

  // One session per window and language: the theme follows the system
  // scheme, so both looks are taken from the same page.
  for (const [language, texts] of Object.entries(LANGUAGES)) {
    for (const label of ['settings', 'main']) {
      it(`shows the ${label} window in ${language}, light and dark`, async () => {
        const session = await openApp(server.url, { label, commands: settings({ ui_language: language }) });
        try {
          await session.goto();
          await startedUp(session);
          const page = session.page;
          if (label === 'settings') {
            await page.locator('[data-nav="home"]', { hasText: texts.home }).waitFor();
            assert.equal(await page.textContent('[data-recorder-status]'), texts.pressShortcut);
          } else {
            await page.locator('[data-status]', { hasText: texts.pressShortcut }).waitFor();
            await session.emit('recording-state-changed', { state: 'processing' });
            await page.locator('[data-status]', { hasText: texts.processing }).waitFor();
            await session.emit('recording-state-changed', { state: 'error', message: 'failed_to_start_recording' });
            assert.equal((await page.textContent('[data-status]')).trim(), texts.startFailed);
            await session.screenshot(`panel-start-failed-${language}`);
            await session.emit('recording-state-changed', { state: 'processing' });
          }
          const name = label === 'settings' ? 'home' : 'panel';
          await session.screenshot(`${name}-${language}-light`);
          await page.emulateMedia({ colorScheme: 'dark' });
          await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
          await session.screenshot(`${name}-${language}-dark`);
          await session.assertClean(assert);
        } finally {
          await session.close();
        }
      });
    }
  }
});
