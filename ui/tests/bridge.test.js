// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { createChannel, invoke, listen } from '../src/lib/bridge.js';
import { installFakeIpc, orvanePageApi } from './fakeIpc.js';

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
    // Any other value comes as data, member for member.
    await expect(invoke('other')).rejects.toEqual(errorValue);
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

  it('lets go of the channels of a call refused before their end', async () => {
    const heard = [];
    const ipc = installFakeIpc({
      commands: {
        // Refused before the handler that would use the channel.
        'plugin:updater|download_and_install': () => {
          throw 'not allowed';
        },
      },
    });
    const given = createChannel((message) => heard.push(['given', message]));
    await expect(
      invoke('plugin:updater|download_and_install', { onEvent: given, progress: (message) => heard.push(['made', message]) }),
    ).rejects.toBe('not allowed');
    const [, sent] = ipc.calls.at(-1);
    // A late message on either channel reaches nobody.
    ipc.send(sent.onEvent.__channel__, 'late');
    ipc.send(sent.progress.__channel__, 'late');
    expect(heard).toEqual([]);
  });

  it('lets go of the channels of a call that could not be posted', async () => {
    const heard = [];
    let posted = null;
    const api = orvanePageApi('settings', 'linux', {
      postMessage(message) {
        posted = message;
        throw new TypeError('the view is gone');
      },
    });
    await expect(api.invoke('download', { onEvent: (message) => heard.push(message) })).rejects.toBeInstanceOf(TypeError);
    api.__channel(JSON.stringify({ id: posted.args.onEvent.__channel__, message: 'late' }));
    expect(heard).toEqual([]);
  });

  it('waits for the end of a channel before a successful answer, and keeps the member order of answers', async () => {
    const order = [];
    const api = orvanePageApi('settings', 'linux', {
      postMessage({ args }) {
        const id = args.onEvent.__channel__;
        setTimeout(() => {
          api.__channel(JSON.stringify({ id, message: 1 }));
          api.__channel(JSON.stringify({ id, end: true }));
        }, 0);
        return Promise.resolve('{"ok":true,"value":{"shortcut":"Control+Space","ui_language":"en","asr_language":"zh"}}');
      },
    });
    const value = await api.invoke('work', { onEvent: (message) => order.push(message) });
    expect(order).toEqual([1]);
    expect(Object.keys(value)).toEqual(['shortcut', 'ui_language', 'asr_language']);
  });

  it('reads the envelope an Error of the web view carries as its message', async () => {
    const order = [];
    const replies = {
      ok: '{"ok":true,"value":{"b":1,"a":2}}',
      refused: '{"ok":false,"error":"Invalid email or password"}',
      data: '{"ok":false,"error":{"code":7}}',
    };
    const api = orvanePageApi('settings', 'linux', {
      postMessage({ command, args }) {
        if (args.onEvent) {
          const id = args.onEvent.__channel__;
          setTimeout(() => {
            api.__channel(JSON.stringify({ id, message: 1 }));
            api.__channel(JSON.stringify({ id, end: true }));
          }, 0);
        }
        return Promise.reject(command in replies ? new Error(replies[command]) : new Error('the view is gone'));
      },
    });
    const value = await api.invoke('ok', { onEvent: (message) => order.push(message) });
    expect(order).toEqual([1]);
    expect(Object.keys(value)).toEqual(['b', 'a']);
    await expect(api.invoke('refused')).rejects.toBe('Invalid email or password');
    await expect(api.invoke('data')).rejects.toEqual({ code: 7 });
    // A failure of the post itself stays the Error it is.
    const failure = await api.invoke('other').catch((error) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe('the view is gone');
  });

  it('rejects an answer that is not an envelope', async () => {
    const api = orvanePageApi('settings', 'linux', { postMessage: () => Promise.resolve('not json') });
    await expect(api.invoke('get_settings')).rejects.toBe('invalid answer');
  });
});
