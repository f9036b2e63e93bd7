// @vitest-environment jsdom
// The root's callbacks to its pages, with stand-ins for the pages that call them.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { get } from 'svelte/store';
import { installFakeIpc } from './fakeIpc.js';
import { quotaStore } from '../src/lib/stores/quota.js';

vi.mock('../src/pages/LoginPage.svelte', () => import('./fixtures/CallbackPage.svelte'));
vi.mock('../src/pages/ProfilePage.svelte', () => import('./fixtures/CallbackPage.svelte'));
vi.mock('../src/pages/PermissionGuide.svelte', () => import('./fixtures/CallbackPage.svelte'));

const WAIT = { timeout: 15000 };
const SIGNED_IN = { isLoggedIn: true, email: 'user.one@example.com', keyringAvailable: false };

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
  delete window.__ORVANE_IPC__;
  delete navigator.mediaDevices;
});

async function mount({ auth, microphone }) {
  let authState = auth;
  const ipc = installFakeIpc({
    label: 'settings',
    commands: {
      get_settings: () => ({ ui_language: 'en', shortcut: 'Control+Space' }),
      check_permissions: () => ({ microphone: true, accessibility: true, input_monitoring: true }),
      get_auth_state: () => authState,
      get_user_profile: () => ({ subscription_tier: 'pro' }),
      get_user_quota: () => ({ monthly_used: 1, monthly_limit: 1000 }),
      connect_to_server: () => null,
      get_connection_state: () => ({ state: 'disconnected' }),
      get_recording_state: () => ({ state: 'idle' }),
      get_shortcut_registration: () => ({ failed: false }),
      get_history_metrics: () => ({}),
      is_fn_key_available: () => false,
      stop_fn_key_monitor: () => null,
    },
  });
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getUserMedia: async () => (microphone ? { getTracks: () => [] } : Promise.reject(new Error('denied'))) },
  });
  const { default: App } = await import('../src/App.svelte');
  const target = document.createElement('div');
  document.body.replaceChildren(target);
  app = new App({ target });
  await vi.waitFor(() => expect(ipc.commandNames()).toContain('is_fn_key_available'), WAIT);
  await tick();
  return { ipc, target, signIn: () => (authState = SIGNED_IN) };
}

const click = async (target, selector) => {
  target.querySelector(selector).click();
  await tick();
};

describe('App callbacks', () => {
  it('signs in from the login page to the profile, and a closed banner stays closed', async () => {
    const { ipc, target, signIn } = await mount({
      auth: { isLoggedIn: false, email: null, keyringAvailable: false },
      microphone: true,
    });
    expect(target.querySelector('[data-security-banner]')).not.toBeNull();
    await click(target, '[data-close-banner]');
    expect(target.querySelector('[data-gate="login"]')).not.toBeNull();

    signIn();
    const before = ipc.commandNames().length;
    await click(target, '[data-call="onLoginSuccess"]');
    await vi.waitFor(() => expect(target.querySelector('[data-content="profile"]')).not.toBeNull());
    expect(ipc.commandNames().slice(before)).toEqual([
      'get_auth_state',
      'get_user_profile',
      'get_user_quota',
      'connect_to_server',
    ]);
    expect(target.querySelector('[data-stand-in]').dataset.email).toBe('user.one@example.com');
    expect(target.querySelector('[data-security-banner]')).toBeNull();
  });

  it('goes from the permission guide to the main page, and from a sign-out to the login page', async () => {
    const { ipc, target } = await mount({ auth: SIGNED_IN, microphone: false });
    expect(target.querySelector('[data-gate="permissions"]')).not.toBeNull();
    expect(target.querySelector('[data-stand-in]').dataset.inputMonitoring).toBe('false');
    await click(target, '[data-call="onPermissionGranted"]');
    const main = target.querySelector('[data-page="main"]');
    expect(main).not.toBeNull();
    expect(main.querySelector('[data-footnote]').textContent).toBe('Shortcut: Ctrl + Space');
    expect(main.querySelector('[data-recorder-status]').className).toContain('text-muted-foreground');
    ipc.emit('recording-state-changed', { state: 'error', message: '识别超时' });
    await tick();
    expect(main.querySelector('[data-recorder-status]').textContent.trim()).toBe('识别超时');
    expect(main.querySelector('[data-recorder-status]').className).toContain('text-destructive');

    await click(target, '[data-nav="profile"]');
    expect(get(quotaStore).loaded).toBe(true);
    await click(target, '[data-call="onLogout"]');
    expect(get(quotaStore).loaded).toBe(false);
    // Signed out, the main page the sign-out chose gives way to the login page.
    expect(target.querySelector('[data-gate="login"]')).not.toBeNull();
    expect(target.querySelector('[data-stand-in]').dataset.email).toBeUndefined();
  });
});
