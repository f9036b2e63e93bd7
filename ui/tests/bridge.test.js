// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { invoke, listen } from '../src/lib/bridge.js';
import { installFakeIpc } from './fakeIpc.js';

afterEach(() => delete window.__ORVANE_IPC__);

describe('bridge', () => {
  it('passes arguments and answers through', async () => {
    const ipc = installFakeIpc({ commands: { get_history: ({ limit }) => [{ id: 'a' }].slice(0, limit) } });
    await expect(invoke('get_history', { limit: 1 })).resolves.toEqual([{ id: 'a' }]);
    await invoke('get_settings').catch(() => {});
    expect(ipc.calls).toEqual([['get_history', { limit: 1 }], ['get_settings', {}]]);
  });

  it('rejects with the backend value unchanged', async () => {
    const errorValue = { code: 7 };
    installFakeIpc({
      commands: {
        login: () => {
          throw 'Invalid email or password';
        },
        other: () => {
          throw errorValue;
        },
      },
    });
    const text = await invoke('login', { email: 'a@b.c' }).catch((error) => error);
    expect(text).toBe('Invalid email or password');
    await expect(invoke('other')).rejects.toBe(errorValue);
    await expect(invoke('Login')).rejects.toBe('Command Login not found');
  });

  it('answers a rejected promise when the page has no bridge', async () => {
    await expect(invoke('get_settings')).rejects.toBeInstanceOf(Error);
    await expect(listen('history-updated', () => {})).rejects.toBeInstanceOf(Error);
  });

  it('listen hands events to the handler until unlistened', async () => {
    const ipc = installFakeIpc();
    const payloads = [];
    const unlisten = await listen('history-updated', (event) => payloads.push(event.payload));
    ipc.emit('history-updated', 1);
    ipc.emit('other-event', 2);
    await unlisten();
    ipc.emit('history-updated', 3);
    expect(payloads).toEqual([1]);
  });
});
