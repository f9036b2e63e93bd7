// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeIpc } from './fakeIpc.js';
import { get } from 'svelte/store';
import { signOutInProgress } from '../src/lib/stores/signOut.js';
import { dismissToast, toasts } from '../src/lib/stores/toasts.js';

// The first mount loads and compiles the lazy window module, slow on a busy machine.
const WAIT = { timeout: 15000 };

const BACKEND = {
  get_settings: () => ({ ui_language: 'en', shortcut: 'Control+Space' }),
  check_permissions: () => ({ microphone: true, accessibility: true, input_monitoring: true }),
  get_auth_state: () => ({ isLoggedIn: true, email: 'user.one@example.com', keyringAvailable: true }),
  get_user_profile: () => ({ subscription_tier: 'pro' }),
  get_user_quota: () => ({ monthly_used: 1, monthly_limit: 1000 }),
  connect_to_server: () => null,
  get_connection_state: () => ({ state: 'connected' }),
  get_recording_state: () => ({ state: 'idle' }),
  get_shortcut_registration: () => ({ failed: false }),
  get_history_metrics: () => ({}),
  is_fn_key_available: () => false,
  stop_fn_key_monitor: () => null,
};

// The first import compiles the root with every page it holds (and its lazy
// window module), which on a busy machine can take longer than a test is
// given: it is done once, ahead of the tests.
beforeAll(() => Promise.all([import('../src/App.svelte'), import('../src/lib/window.js')]), 180_000);

let app;
afterEach(async () => {
  app?.$destroy();
  app = null;
  // Let the closing page's last commands reach the bridge before it goes.
  await new Promise((done) => setTimeout(done, 0));
  signOutInProgress.set(false);
  localStorage.clear();
  for (const toast of get(toasts)) dismissToast(toast.id);
  delete window.__ORVANE_IPC__;
});

async function mount(label, commands = {}) {
  const ipc = installFakeIpc({ label, commands: { ...BACKEND, ...commands } });
  const { default: App } = await import('../src/App.svelte');
  const target = document.createElement('div');
  document.body.replaceChildren(target);
  app = new App({ target });
  await vi.waitFor(() => expect(ipc.commandNames()).toContain('is_fn_key_available'), WAIT);
  return { ipc, target };
}

describe('App', () => {
  it('lets go of every listener and the Fn-key monitor when it closes', async () => {
    const { ipc } = await mount('main');
    expect(ipc.listenerCount()).toBe(12);
    app.$destroy();
    app = null;
    await vi.waitFor(() => expect(ipc.listenerCount()).toBe(0));
    expect(ipc.commandNames()).toContain('stop_fn_key_monitor');
  });

  it('tells the unsaved stores read at load and those the event brings, until they are saved', async () => {
    const reason = 'No space left on device (os error 28)';
    const denied = 'Permission denied (os error 13)';
    const { ipc, target } = await mount('settings', {
      get_unsaved_stores: () => [{ store: 'vocabulary', reason }],
    });
    const lines = () =>
      [...target.querySelectorAll('[data-unsaved-stores]')].map((el) => [el.dataset.unsavedStores, el.textContent.trim()]);
    await vi.waitFor(() => expect(lines()).toEqual([
      ['vocabulary', `Vocabulary could not be saved: ${reason}. Your changes are kept while Orvane runs, and saving is tried again.`],
    ]), WAIT);
    // One line per reason, the stores named together.
    ipc.emit('unsaved-stores-changed', [
      { store: 'settings', reason },
      { store: 'history', reason: denied },
      { store: 'power_modes', reason },
    ]);
    await vi.waitFor(() => expect(lines()).toHaveLength(2));
    expect(lines()[0][0]).toBe('settings power_modes');
    expect(lines()[0][1]).toMatch(/^Settings and Spaces could not be saved: No space left on device \(os error 28\)\./);
    expect(lines()[1][1]).toMatch(/^History could not be saved: Permission denied \(os error 13\)\./);
    ipc.emit('unsaved-stores-changed', []);
    await vi.waitFor(() => expect(lines()).toEqual([]));
  });

  it('asks for no unsaved stores in the panel, which shows none', async () => {
    const { ipc, target } = await mount('main', { get_unsaved_stores: () => [{ store: 'history', reason: 'x' }] });
    expect(ipc.commandNames()).not.toContain('get_unsaved_stores');
    expect(target.querySelector('[data-unsaved-stores]')).toBeNull();
  });

  it('treats a window without a readable label as the panel, left in its hidden look', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const ipc = installFakeIpc({ label: 'main', commands: BACKEND });
      window.__ORVANE_IPC__ = Object.create(ipc.api, {
        label: {
          get() {
            throw new Error('no window');
          },
        },
      });
      const { default: App } = await import('../src/App.svelte');
      const target = document.createElement('div');
      document.body.replaceChildren(target);
      app = new App({ target });
      await vi.waitFor(() => expect(ipc.commandNames()).toContain('is_fn_key_available'), WAIT);
      await vi.advanceTimersByTimeAsync(5000);
      const panel = target.querySelector('.floating-panel');
      expect(panel).not.toBeNull();
      expect(panel.classList.contains('appeared')).toBe(false);
      // A panel window runs no update check.
      expect(target.querySelector('[data-window="panel"]')).not.toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  // The settings window keeps its sign-out flag, with its start, in the
  // storage both windows share; the panel reads it there.
  const otherWindowSignsOut = (startedAgo) => () =>
    localStorage.setItem('orvane.signOutStartedAt', String(Date.now() - startedAgo));
  it.each([
    ['an expired login', () => {}, ['Your login expired. Please sign in again.']],
    ['a sign-out the user asked for', () => signOutInProgress.set(true), []],
    ['a sign-out asked for in the other window', otherWindowSignsOut(500), []],
    ['a sign-out the other window began long ago', otherWindowSignsOut(120_000), ['Your login expired. Please sign in again.']],
  ])('after %s shows the toasts it should', async (_name, signOut, expected) => {
    const { ipc, target } = await mount('main');
    signOut();
    ipc.emit('auth-changed', { isLoggedIn: false, email: null });
    await vi.waitFor(() => expect(target.querySelector('[data-panel-state="signed-out"]')).not.toBeNull());
    const shown = [...target.querySelectorAll('[role="alert"] span')].map((node) => node.textContent);
    expect(shown).toEqual(expected);
    // Already signed out: no toast for a second report.
    ipc.emit('auth-changed', { isLoggedIn: false, email: null });
    expect(target.querySelectorAll('[role="alert"]')).toHaveLength(expected.length);
  });
});
