// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { installFakeIpc } from './fakeIpc.js';

// The first mount loads and compiles the lazy window module, slow on a busy machine.
const WAIT = { timeout: 15000 };

let app;
afterEach(() => {
  app?.$destroy();
  delete window.__ORVANE_IPC__;
  document.documentElement.className = '';
  document.documentElement.lang = 'zh';
});

async function mount(label, commands) {
  const ipc = installFakeIpc({ label, commands });
  const { default: App } = await import('../src/App.svelte');
  const target = document.createElement('div');
  document.body.replaceChildren(target);
  app = new App({ target });
  return { ipc, target };
}

const click = async (element) => {
  element.click();
  await tick();
};

describe('App', () => {
  it('reads the settings in the settings window, switches the theme and shows a toast', async () => {
    const { ipc, target } = await mount('settings', { get_settings: () => ({ ui_language: 'en' }) });
    await vi.waitFor(() => expect(target.querySelector('main [data-ui-language]')?.textContent).toBe('en'), WAIT);
    expect(ipc.commandNames()).toEqual(['get_settings']);
    expect(document.documentElement.lang).toBe('en');

    const dark = document.documentElement.classList.contains('dark');
    await click(target.querySelector('[data-action="toggle-theme"]'));
    expect(document.documentElement.classList.contains('dark')).toBe(!dark);

    await click(target.querySelector('[data-action="toast"]'));
    expect(target.querySelector('[role="status"]').textContent).toContain('en');
  });

  it('shows the panel in the main window and toasts a failed settings read', async () => {
    const { target } = await mount('main', {
      get_settings: () => {
        throw 'settings file unreadable';
      },
    });
    await vi.waitFor(() => expect(target.querySelector('[role="alert"]')?.textContent).toContain('settings file unreadable'), WAIT);
    expect(target.querySelector('main')).toBeNull();
    expect(document.documentElement.lang).toBe('zh');
  });
});
