import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createConnection } from '../src/lib/shell/connection.js';

let loggedIn;
let connectTimes;
let connect;
let toasts;
let connection;

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  loggedIn = true;
  connectTimes = [];
  toasts = [];
  connect = () => Promise.reject('service unreachable');
  connection = createConnection({
    invoke: (command) => {
      expect(command).toBe('connect_to_server');
      connectTimes.push(Date.now());
      return connect();
    },
    isLoggedIn: () => loggedIn,
    showToast: (message, type, duration) => toasts.push([message, type, duration]),
    logError: () => {},
    translateNow: (key) => key,
  });
});
afterEach(() => vi.useRealTimers());

describe('reconnection', () => {
  it('retries after 1, 2, 4, 8 and 16 s, then gives up with a toast', async () => {
    connection.onStateChanged({ state: 'disconnected' });
    await vi.runAllTimersAsync();
    expect(connectTimes).toEqual([1000, 3000, 7000, 15000, 31000]);
    expect(connection.attempts()).toBe(5);
    expect(get(connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false });
    expect(toasts).toEqual([['app.reconnectExhausted', 'error', 4000]]);
    connection.onStateChanged({ state: 'disconnected' });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('counts a failure both from the event and from the rejected call', async () => {
    connect = () => {
      connection.onStateChanged({ state: 'disconnected' });
      return Promise.reject('refused');
    };
    connection.onStateChanged({ state: 'disconnected' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(connection.attempts()).toBe(3);
    expect(vi.getTimerCount()).toBe(2);
  });

  it.each([
    ['a connected state', (c) => c.onStateChanged({ state: 'connected' })],
    ['a new login', (c) => c.onLogin()],
  ])('starts counting again after %s', async (_name, reset) => {
    connection.onStateChanged({ state: 'disconnected' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(connection.attempts()).toBe(3);
    reset(connection);
    expect(connection.attempts()).toBe(0);
  });

  it('schedules nothing while signed out', () => {
    loggedIn = false;
    connection.onStateChanged({ state: 'disconnected' });
    expect(vi.getTimerCount()).toBe(0);
    expect(get(connection.state).reconnecting).toBe(false);
  });

  it('cancels the pending attempt on logout', async () => {
    connection.onStateChanged({ state: 'disconnected' });
    connection.onLogout();
    await vi.runAllTimersAsync();
    expect(connectTimes).toEqual([]);
    expect(connection.attempts()).toBe(0);
  });

  it('connects once while a connection is under way and resets on success', async () => {
    let answer;
    connect = () => new Promise((resolve) => (answer = resolve));
    connection.ensureConnected();
    connection.ensureConnected();
    expect(connectTimes).toHaveLength(1);
    answer(null);
    await vi.runAllTimersAsync();
    expect(get(connection.state)).toEqual({ connected: true, connecting: false, reconnecting: false });
  });

  it.each([
    [{ state: 'reconnecting', attempt: 4 }, { reconnecting: true }, 4, []],
    [{ state: 'connecting' }, { connecting: true }, 0, []],
    [{ state: 'failed', message: 'quota exhausted' }, {}, 0, [['quota exhausted', 'error', 4000]]],
    [{ state: 'failed', message: '' }, {}, 0, []],
  ])('applies %o', (status, flags, attempts, shown) => {
    connection.applyConnectionState(status);
    expect(get(connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false, ...flags });
    expect(connection.attempts()).toBe(attempts);
    expect(toasts).toEqual(shown);
  });
});
