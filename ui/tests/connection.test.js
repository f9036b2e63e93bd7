import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createConnection } from '../src/lib/shell/connection.js';

// The backend as the windows meet it: one link to the speech service shared
// by both windows, its connection events sent to every window, and the
// answer of `connect_to_server` to the caller only. Each failure road sends
// what the backend's connect sends, in its order:
const ROADS = {
  // the socket could not be opened (service down, handshake refused);
  unreachable: [
    ['event', { state: 'connecting' }],
    ['event', { state: 'failed', message: 'connection refused' }],
    ['event', { state: 'disconnected' }],
    ['reject', 'connection refused'],
  ],
  // the stored token expired and the service refused its refresh: the
  // tokens are gone and the windows hear the sign-out;
  refreshRefused: [
    ['event', { state: 'connecting' }],
    ['event', { state: 'failed', message: 'token_refresh_failed' }],
    ['signOut'],
    ['reject', '登录已过期，请重新登录'],
  ],
  // the refresh did not reach the service: the tokens are kept;
  refreshUnreachable: [
    ['event', { state: 'connecting' }],
    ['event', { state: 'failed', message: 'Network error: connection timed out' }],
    ['reject', 'Network error: connection timed out'],
  ],
  // no token at all: refused before any event.
  noToken: [['reject', '请先登录获取 Token']],
};

let backend;
let windows;

function createBackend() {
  const self = {
    road: 'unreachable',
    // Whether the answer reaches the caller before the events (the desktop
    // layer delivers them in order; the page must not depend on it).
    answerFirst: false,
    connectTimes: [],
    signedIn: true,
    async connect(caller) {
      self.connectTimes.push([caller.name, Date.now()]);
      if (!self.signedIn) return Promise.reject('请先登录获取 Token');
      if (self.road === 'up') {
        for (const w of windows) w.connection.onStateChanged({ state: 'connected' });
        return null;
      }
      const steps = ROADS[self.road];
      const rejection = steps.find(([kind]) => kind === 'reject')[1];
      const deliver = () => {
        for (const [kind, payload] of steps) {
          if (kind === 'event') for (const w of windows) w.connection.onStateChanged(payload);
          if (kind === 'signOut') self.signOut();
        }
      };
      if (self.answerFirst) {
        setTimeout(deliver, 0);
        return Promise.reject(rejection);
      }
      deliver();
      return Promise.reject(rejection);
    },
    signOut() {
      self.signedIn = false;
      for (const w of windows) {
        w.loggedIn = false;
        w.connection.onLogout();
      }
    },
  };
  return self;
}

function openWindow(name) {
  const w = { name, loggedIn: true, toasts: [] };
  w.connection = createConnection({
    invoke: (command) => {
      expect(command).toBe('connect_to_server');
      return backend.connect(w);
    },
    isLoggedIn: () => w.loggedIn,
    showToast: (message, type, duration) => w.toasts.push([message, type, duration]),
    logError: () => {},
    translateNow: (key) => key,
  });
  windows.push(w);
  return w;
}

const timesOf = (name) => backend.connectTimes.filter(([caller]) => caller === name).map(([, at]) => at);
const lostLink = () => {
  for (const w of windows) w.connection.onStateChanged({ state: 'disconnected' });
};

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  windows = [];
  backend = createBackend();
});
afterEach(() => vi.useRealTimers());

describe('reconnection against the backend', () => {
  it.each([false, true])('one window retries after 1, 2, 4, 8 and 16 s, then says once it gave up (answer first: %s)', async (answerFirst) => {
    backend.answerFirst = answerFirst;
    const settings = openWindow('settings');
    lostLink();
    await vi.runAllTimersAsync();
    expect(timesOf('settings')).toEqual([1000, 3000, 7000, 15000, 31000]);
    // The exhausted notice once, and one failure toast per attempt. Where the
    // answer comes before the attempt's events, the window cannot tell its
    // own failure from the other window's and shows none of them.
    expect(settings.toasts).toEqual([
      ...Array(answerFirst ? 0 : 5).fill(['connection refused', 'error', 4000]),
      ['app.reconnectExhausted', 'error', 4000],
    ]);
    expect(get(settings.connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false });
    // Used up: a further loss schedules nothing until the link was up again.
    lostLink();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('two windows each count their own attempts, not the other one\'s broadcast failures', async () => {
    const settings = openWindow('settings');
    const panel = openWindow('main');
    lostLink();
    await vi.runAllTimersAsync();
    const schedule = [1000, 3000, 7000, 15000, 31000];
    expect(timesOf('settings')).toEqual(schedule);
    expect(timesOf('main')).toEqual(schedule);
    // Each window shows the failures of its own attempts and gives up once.
    for (const w of [settings, panel]) {
      expect(w.toasts).toEqual([
        ...Array(5).fill(['connection refused', 'error', 4000]),
        ['app.reconnectExhausted', 'error', 4000],
      ]);
    }
  });

  it('a failure of a connect the backend made itself is shown once in each window', async () => {
    const settings = openWindow('settings');
    const panel = openWindow('main');
    // The shortcut pressed without a link: the backend connects on its own.
    for (const [kind, payload] of ROADS.unreachable) {
      if (kind === 'event') for (const w of windows) w.connection.onStateChanged(payload);
    }
    expect(settings.toasts).toEqual([['connection refused', 'error', 4000]]);
    expect(panel.toasts).toEqual([['connection refused', 'error', 4000]]);
  });

  it('a first connection that fails is retried through the event only, once', async () => {
    const settings = openWindow('settings');
    await settings.connection.ensureConnected();
    await vi.advanceTimersByTimeAsync(1000);
    expect(timesOf('settings')).toEqual([0, 1000]);
    expect(settings.connection.attempts()).toBe(2);
  });

  it('a refused token refresh shows no code and schedules nothing', async () => {
    backend.road = 'refreshRefused';
    const settings = openWindow('settings');
    const panel = openWindow('main');
    lostLink();
    await vi.runAllTimersAsync();
    // The sign-out the first attempt brought cancels the other window's retry.
    expect(backend.connectTimes).toEqual([['settings', 1000]]);
    // The sign-out's own toast (the root's `auth-changed`) is the one shown.
    expect(settings.toasts).toEqual([]);
    expect(panel.toasts).toEqual([]);
    expect(get(settings.connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false });
  });

  it('a refresh that did not reach the service is shown and retried', async () => {
    const settings = openWindow('settings');
    lostLink();
    backend.road = 'refreshUnreachable';
    await vi.advanceTimersByTimeAsync(3000);
    expect(timesOf('settings')).toEqual([1000, 3000]);
    expect(settings.toasts).toEqual([
      ['Network error: connection timed out', 'error', 4000],
      ['Network error: connection timed out', 'error', 4000],
    ]);
    backend.road = 'up';
    await vi.advanceTimersByTimeAsync(4000);
    expect(timesOf('settings')).toEqual([1000, 3000, 7000]);
    expect(get(settings.connection.state)).toEqual({ connected: true, connecting: false, reconnecting: false });
    expect(settings.connection.attempts()).toBe(0);
  });

  it('a call refused before any event leaves no "connecting" on show and is not retried', async () => {
    backend.road = 'noToken';
    const settings = openWindow('settings');
    settings.connection.onStateChanged({ state: 'connecting' });
    await settings.connection.ensureConnected();
    await vi.runAllTimersAsync();
    expect(timesOf('settings')).toEqual([0]);
    expect(get(settings.connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false });
  });

  it('a sign-out cancels every pending retry, also one whose attempt is under way', async () => {
    const settings = openWindow('settings');
    const panel = openWindow('main');
    lostLink();
    await vi.advanceTimersByTimeAsync(1000);
    backend.signOut();
    await vi.runAllTimersAsync();
    expect(backend.connectTimes).toEqual([
      ['settings', 1000],
      ['main', 1000],
    ]);

    // An attempt on its way when the sign-out comes: its failure afterwards
    // schedules nothing.
    backend.signedIn = true;
    for (const w of windows) w.loggedIn = true;
    let fail;
    backend.connect = () => new Promise((_resolve, reject) => (fail = reject));
    const attempt = settings.connection.ensureConnected();
    backend.signedIn = false;
    settings.loggedIn = false;
    settings.connection.onLogout();
    fail('请先登录获取 Token');
    await attempt;
    await vi.runAllTimersAsync();
    expect(vi.getTimerCount()).toBe(0);
    expect(get(settings.connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false });
    expect(panel.toasts.filter(([text]) => text === 'app.reconnectExhausted')).toEqual([]);
  });

  it('the link brought up by the other window ends this window\'s series', async () => {
    const settings = openWindow('settings');
    const panel = openWindow('main');
    lostLink();
    backend.road = 'up';
    // The settings window's retry brings the link up; the panel's timer goes.
    await vi.advanceTimersByTimeAsync(1000);
    await vi.runAllTimersAsync();
    expect(get(panel.connection.state)).toEqual({ connected: true, connecting: false, reconnecting: false });
    expect(timesOf('settings').length + timesOf('main').length).toBeLessThanOrEqual(2);
  });

  it('starts counting again after a new login', async () => {
    const settings = openWindow('settings');
    lostLink();
    await vi.advanceTimersByTimeAsync(3000);
    expect(settings.connection.attempts()).toBe(3);
    settings.connection.onLogin();
    expect(settings.connection.attempts()).toBe(0);
  });

  it('connects once while its own call is under way', async () => {
    let answer;
    backend.connect = (caller) => {
      backend.connectTimes.push([caller.name, Date.now()]);
      return new Promise((resolve) => (answer = resolve));
    };
    const settings = openWindow('settings');
    settings.connection.ensureConnected();
    settings.connection.ensureConnected();
    expect(backend.connectTimes).toHaveLength(1);
    expect(get(settings.connection.state)).toEqual({ connected: false, connecting: true, reconnecting: false });
    answer(null);
    await vi.runAllTimersAsync();
    expect(get(settings.connection.state)).toEqual({ connected: true, connecting: false, reconnecting: false });
  });

  it.each([
    [{ state: 'reconnecting', attempt: 4 }, { reconnecting: true }, []],
    [{ state: 'connecting' }, { connecting: true }, []],
    [{ state: 'failed', message: 'quota exhausted' }, {}, [['quota exhausted', 'error', 4000]]],
    [{ state: 'failed', message: '' }, {}, []],
    [{ state: 'failed', message: 'token_refresh_failed' }, {}, []],
  ])('applies %o', (status, flags, shown) => {
    const settings = openWindow('settings');
    settings.connection.applyConnectionState(status);
    expect(get(settings.connection.state)).toEqual({ connected: false, connecting: false, reconnecting: false, ...flags });
    expect(settings.connection.attempts()).toBe(0);
    expect(settings.toasts).toEqual(shown);
  });
});
