// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { tick } from 'svelte';
import {
  checkForUpdates,
  downloadAndInstallUpdate,
  relaunchApp,
  updateStore,
} from '../src/lib/update/updateStore.js';
import UpdateDialog from '../src/lib/update/UpdateDialog.svelte';
import { setUiLanguage } from '../src/lib/i18n/index.js';
import { installFakeIpc } from './fakeIpc.js';

const UPDATE = {
  rid: 7,
  currentVersion: '1.0.0',
  version: '1.1.0',
  date: '2026-01-02T03:04:05Z',
  body: 'Faster\nSmaller',
  rawJson: { version: '1.1.0' },
};
const INFO = { version: '1.1.0', currentVersion: '1.0.0', date: '2026-01-02T03:04:05Z', body: 'Faster\nSmaller' };
const INITIAL = { status: 'idle', updateInfo: null, downloadProgress: 0, error: null };

// The bridge with a channel: the download command plays `messages` on the
// channel it was given, recording the store's progress after each one, then
// settles with `outcome`.
function installBridge({ check = () => UPDATE, messages = [], outcome = () => null } = {}) {
  const seen = [];
  const ipc = installFakeIpc({
    commands: {
      'plugin:updater|check': check,
      'plugin:updater|download_and_install': ({ onEvent }, backend) => {
        for (const message of messages) {
          backend.send(onEvent.__channel__, message);
          seen.push(get(updateStore).downloadProgress);
        }
        return outcome();
      },
      'plugin:process|restart': () => null,
    },
  });
  return { ...ipc, seen };
}

const started = (contentLength) => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } });
const progress = (chunkLength) => ({ event: 'Progress', data: { chunkLength } });
const FINISHED = { event: 'Finished', data: null };

beforeEach(() => updateStore.reset());
afterEach(() => delete window.__ORVANE_IPC__);

describe('checkForUpdates', () => {
  it('keeps a found update pending and answers its info', async () => {
    const ipc = installBridge();
    await expect(checkForUpdates()).resolves.toEqual(INFO);
    expect(get(updateStore)).toEqual({ status: 'available', updateInfo: INFO, downloadProgress: 0, error: null });
    expect(updateStore.getUpdate()).toEqual(UPDATE);
    expect(ipc.calls).toEqual([['plugin:updater|check', {}]]);
  });

  it('without an update goes back to idle when silent and says so when asked', async () => {
    installBridge({ check: () => null });
    await expect(checkForUpdates({ silent: true })).resolves.toBeNull();
    expect(get(updateStore)).toEqual(INITIAL);
    await expect(checkForUpdates({ silent: false })).resolves.toBeNull();
    expect(get(updateStore)).toEqual({ ...INITIAL, status: 'no-update' });
    // Silent is the default.
    await checkForUpdates();
    expect(get(updateStore).status).toBe('idle');
  });

  it.each([
    ['an error object', new Error('manifest unreachable'), 'manifest unreachable'],
    ['an error without a message', new Error(''), '检查更新失败'],
    ['a plain text from the backend', 'HTTP 500', '检查更新失败'],
    ['nothing at all', undefined, '检查更新失败'],
  ])('shows %s as the failure text', async (_, rejection, text) => {
    installBridge({
      check: () => {
        throw rejection;
      },
    });
    await expect(checkForUpdates({ silent: true })).resolves.toBeNull();
    expect(get(updateStore)).toEqual({ ...INITIAL, status: 'error', error: text });
  });

  // The one refusal the user can act on is shown in the interface's language,
  // naming the folder; on a download too. Anything else stays the fixed text.
  it.each([
    ['en', 'Orvane cannot update itself: its folder /opt/my apps is not writable'],
    ['zh', 'Orvane 无法自行更新：所在文件夹 /opt/my apps 不可写入'],
    ['ja', 'Orvane を更新できません：フォルダー /opt/my apps に書き込めません'],
  ])('names a program folder that cannot be written in %s', async (language, text) => {
    await setUiLanguage(language);
    const refusal = "updates cannot be installed: the program's folder /opt/my apps is not writable (Read-only file system)";
    let answer = () => UPDATE;
    installBridge({
      check: () => answer(),
      outcome: () => {
        throw refusal;
      },
    });
    await checkForUpdates();
    await expect(downloadAndInstallUpdate()).resolves.toBe(false);
    expect(get(updateStore).error).toBe(text);
    answer = () => {
      throw refusal;
    };
    await expect(checkForUpdates({ silent: false })).resolves.toBeNull();
    expect(get(updateStore)).toMatchObject({ status: 'error', error: text });
    answer = () => {
      throw `updates cannot be installed: ${refusal}`;
    };
    await checkForUpdates({ silent: false });
    expect(get(updateStore).error).toBe('检查更新失败');
    await setUiLanguage('en');
  });

  it('keeps the update found earlier when a later check fails or finds nothing', async () => {
    let answer = () => UPDATE;
    installBridge({ check: () => answer() });
    await checkForUpdates();
    answer = () => {
      throw 'timed out';
    };
    await checkForUpdates({ silent: false });
    expect(get(updateStore)).toEqual({ status: 'error', updateInfo: INFO, downloadProgress: 0, error: '检查更新失败' });
    answer = () => null;
    await checkForUpdates({ silent: false });
    expect(get(updateStore)).toMatchObject({ status: 'no-update', updateInfo: INFO, error: null });
    expect(updateStore.getUpdate()).toEqual(UPDATE);
  });
});

describe('downloadAndInstallUpdate', () => {
  it('does nothing without a pending update', async () => {
    const ipc = installBridge();
    await expect(downloadAndInstallUpdate()).resolves.toBe(false);
    expect(get(updateStore)).toEqual(INITIAL);
    expect(ipc.calls).toEqual([]);
  });

  it.each([
    ['a known length', [started(400), progress(100), progress(100), progress(200), FINISHED], [0, 25, 50, 100, 100]],
    ['uneven chunks rounded', [started(3), progress(1), progress(1), progress(1), FINISHED], [0, 33, 67, 100, 100]],
    ['no length', [started(), progress(100), progress(300), FINISHED], [0, 0, 0, 0]],
    ['a zero length', [started(0), progress(100), FINISHED], [0, 0, 0]],
  ])('turns the events of %s into percentages', async (_, messages, percents) => {
    const bridge = installBridge({ messages });
    await checkForUpdates();
    const heard = [];
    await expect(downloadAndInstallUpdate((event) => heard.push(event))).resolves.toBe(true);
    expect(bridge.seen).toEqual(percents);
    expect(get(updateStore).status).toBe('installing');
    const [, call] = bridge.calls.find(([name]) => name === 'plugin:updater|download_and_install');
    expect(call).toEqual({ onEvent: { __channel__: 1 }, rid: 7 });
    // Started and Progress pass on as they came; Finished without data.
    expect(heard).toEqual(messages.map((message) => (message.event === 'Finished' ? { event: 'Finished' } : message)));
  });

  it('is downloading at 0 while the first event is awaited', async () => {
    let statusAtCall;
    installBridge({
      outcome: () => {
        statusAtCall = get(updateStore);
        return null;
      },
    });
    await checkForUpdates();
    updateStore.setDownloading(60);
    await downloadAndInstallUpdate();
    expect(statusAtCall).toMatchObject({ status: 'downloading', downloadProgress: 0 });
  });

  it.each([
    ['an error object', new Error('signature mismatch'), 'signature mismatch'],
    ['a plain text from the backend', '签名校验失败', '下载更新失败'],
  ])('on %s keeps the last percentage and the update for another try', async (_, rejection, text) => {
    let fail = true;
    installBridge({
      messages: [started(200), progress(50)],
      outcome: () => {
        if (fail) throw rejection;
        return null;
      },
    });
    await checkForUpdates();
    await expect(downloadAndInstallUpdate()).resolves.toBe(false);
    expect(get(updateStore)).toEqual({ status: 'error', updateInfo: INFO, downloadProgress: 25, error: text });
    fail = false;
    await expect(downloadAndInstallUpdate()).resolves.toBe(true);
  });

  it('reports a bridge without channels as a failed download', async () => {
    installBridge();
    await checkForUpdates();
    window.__ORVANE_IPC__ = { ...window.__ORVANE_IPC__, channel: undefined };
    await expect(downloadAndInstallUpdate()).resolves.toBe(false);
    expect(get(updateStore).status).toBe('error');
  });

  it('relaunches through the process command', async () => {
    const ipc = installBridge();
    await relaunchApp();
    expect(ipc.calls).toEqual([['plugin:process|restart', {}]]);
  });
});

describe('UpdateDialog', () => {
  let dialog;
  beforeEach(() => setUiLanguage('en'));
  afterEach(() => {
    dialog?.$destroy();
    document.body.innerHTML = '';
  });

  const mount = (open = true) => {
    dialog = new UpdateDialog({ target: document.body, props: { open } });
    return tick();
  };
  const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;

  it('draws nothing until an update is known, then the update with a failed check', async () => {
    installBridge();
    await mount();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    await checkForUpdates();
    updateStore.setError('检查更新失败');
    await tick();
    expect(text('[data-update-title]')).toBe('New Version Available');
    expect(text('[data-update-versions]')).toBe('v1.0.0 → v1.1.0');
    expect(text('[data-update-notes] div')).toBe('Faster\nSmaller');
    expect(text('[data-update-error]')).toBe('检查更新失败');
  });

  it('shows no notes box for empty notes', async () => {
    installBridge({ check: () => ({ ...UPDATE, body: '' }) });
    await checkForUpdates();
    await mount();
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    expect(document.querySelector('[data-update-notes]')).toBeNull();
  });
});
