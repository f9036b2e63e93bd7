// The root of both windows with the fake bridge: start-up, gating, the
// sidebar, the quota card, reconnection, the permission gate, toasts, the
// security banner and the theme.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BACKEND, SIGNED_OUT, openApp, startedUp } from './appBackend.js';
import { startServer } from './server.js';
import { holdClock } from './singlePage.js';

const EVENTS = [
  'navigate',
  'auth-changed',
  'connection-state-changed',
  'app-event',
  'recording-state-changed',
  'security-warning',
  'unsaved-stores-changed',
  'shortcut-changed',
  'shortcut-registration-changed',
  'shortcut-unavailable',
  'floating-text-visibility-changed',
  'history-updated',
];
const START_UP = [
  'plugin:os|locale',
  'get_settings',
  ...EVENTS.map((event) => `listen ${event}`),
  'get_unsaved_stores',
  'get_shortcut_registration',
  'check_permissions',
  'get_auth_state',
  'get_user_profile',
  'get_user_quota',
  'connect_to_server',
  'get_connection_state',
  'get_recording_state',
  'get_history_metrics',
  'is_fn_key_available',
];
const T0 = new Date('2026-03-02T08:00:00Z').getTime();
const KEYRING_TEXT = '系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。';

const named = (calls) =>
  calls.map((call) => (call.command === 'plugin:event|listen' ? `listen ${call.args.event}` : call.command));

describe('application root', () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(() => server.close());

  async function withApp(options, body) {
    const session = await openApp(server.url, options);
    try {
      await session.goto();
      await startedUp(session);
      await body(session, session.page);
    } finally {
      await session.close();
    }
  }

  // The permission gate is the settings window's: the panel neither asks
  // for the permissions nor probes the microphone. The clock is held: the
  // settings window's update check comes three seconds after the start, and
  // a busy machine can take longer than that before the calls are read.
  for (const label of ['settings', 'main']) {
    it(`starts up the ${label} window in order, the settings window alone probing the microphone`, async () => {
      await withApp({ label, beforeLoad: holdClock }, async (session, page) => {
        const calls = await session.calls();
        assert.deepEqual(named(calls), label === 'settings' ? START_UP : START_UP.filter((name) => name !== 'check_permissions' && name !== 'get_unsaved_stores'));
        const listen = calls.find((call) => call.command === 'plugin:event|listen');
        assert.deepEqual(listen.args.target, { kind: 'Any' });
        assert.equal(await page.evaluate(() => window.__orvaneMicStops ?? 0), label === 'settings' ? 1 : 0);
        const menuCancelled = await page.evaluate(
          () => !document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
        );
        assert.equal(menuCancelled, true);
        // The panel's entrance waits a moment on the clock.
        await page.clock.runFor(100);
        await page.locator(label === 'settings' ? '[data-page="home"]' : '.floating-panel.appeared').waitFor();
        await session.assertClean(assert);
      });
    });
  }

  it('checks permissions first, then gates by login, and follows navigate and auth-changed', async () => {
    const session = await openApp(server.url, { commands: { ...SIGNED_OUT, check_permissions: { pending: true } } });
    try {
      await session.goto();
      const page = session.page;
      await page.getByText('Checking permissions...').waitFor();
      // The page says so from its first drawing, before it listens: the
      // event below is sent once it is heard.
      await page.waitForFunction(() => window.__orvaneFake.listenedEvents().includes('shortcut-changed'));
      await session.setCommand('check_permissions', BACKEND.check_permissions);
      await session.emit('shortcut-changed', 'Control+Space');
      await page.locator('[data-gate="login"]').waitFor();
      assert.equal(await page.locator('[data-sidebar]').count(), 0);

      await session.setCommand('get_auth_state', BACKEND.get_auth_state);
      await session.emit('auth-changed', { isLoggedIn: true, email: 'user.one@example.com' });
      await page.locator('[data-page="home"]').waitFor();
      await page.waitForFunction(() => window.__orvaneFake.calls.some((call) => call.command === 'get_user_quota'));
      await page.locator('[data-quota-value]', { hasText: '1,234 / 5,000' }).waitFor();
      const names = await session.commandNames();
      assert.ok(names.indexOf('connect_to_server') > names.indexOf('get_user_quota'));

      await session.emit('navigate', 'settings');
      await session.emit('navigate', 'login');
      await page.locator('[data-gate="login"]').waitFor();
      await session.assertClean(assert, [/Failed to check permissions|Failed to connect/]);
    } finally {
      await session.close();
    }
  });

  it('moves between the pages from the sidebar, the footer and the quota card', async () => {
    await withApp({}, async (session, page) => {
      for (const target of ['history', 'vocabulary', 'powermode', 'settings', 'profile', 'home']) {
        await page.click(`[data-nav="${target}"]`);
        await page.locator(`[data-content="${target}"]`).waitFor();
        assert.deepEqual(
          await page.$$eval('.active-nav', (nodes) => nodes.map((node) => node.dataset.nav)),
          [target],
        );
      }
      assert.equal(await page.locator('[data-nav="settings"]').getAttribute('aria-label'), 'Settings');
      await page.click('[data-quota-action]');
      await page.locator('[data-content="profile"]').waitFor();
      assert.equal((await page.locator('[data-content="profile"] [data-email]').textContent()).trim(), 'user.one@example.com');
      await session.assertClean(assert);
    });
  });

  const quotaCases = [
    ['pro', {}, { value: '1,234 / 5,000', tier: 'Pro', width: '24.68%', action: 'View Plan' }],
    [
      'free and unlimited',
      {
        get_user_profile: { value: { subscription_tier: 'free' } },
        get_user_quota: { value: { tier: 'free', monthly_used: 10, monthly_limit: 0, is_unlimited: true } },
      },
      { value: 'Unlimited', tier: 'Free', width: '100%', action: 'Upgrade Plan' },
    ],
    [
      'both answers failing',
      { get_user_profile: { error: 'profile down' }, get_user_quota: { error: 'quota down' } },
      { value: '-- / --', tier: 'Free', width: '0%', action: 'Upgrade Plan' },
    ],
  ];
  for (const [name, commands, expected] of quotaCases) {
    it(`shows the quota card for ${name}`, async () => {
      await withApp({ commands }, async (session, page) => {
        await page.locator('[data-quota-value]', { hasText: expected.value }).waitFor();
        const card = await page.evaluate(() => ({
          tier: document.querySelector('[data-quota-tier]').textContent,
          width: document.querySelector('[data-quota-fill]').style.width,
          action: document.querySelector('[data-quota-action]').textContent,
          subtitle: document.querySelector('[data-sidebar-subtitle]').textContent,
        }));
        assert.deepEqual(card, { tier: expected.tier, width: expected.width, action: expected.action, subtitle: expected.tier });
        await session.assertClean(assert, [/account summary/]);
      });
    });
  }

  it('shows "Loading..." on the quota card until the account summary answers', async () => {
    // The summary never settles, so start-up stops there with the store not
    // yet loaded.
    const session = await openApp(server.url, { commands: { get_user_profile: { pending: true } } });
    try {
      await session.goto();
      await session.page.locator('[data-quota-value]', { hasText: 'Loading...' }).waitFor();
      assert.equal(await session.page.textContent('[data-quota-tier]'), 'Free');
      assert.equal(await session.page.textContent('[data-quota-action]'), 'View Plan');
    } finally {
      await session.close();
    }
  });

  it('reconnects after 1, 2, 4, 8 and 16 s, gives up, and starts over after a connection', async () => {
    const session = await openApp(server.url, {
      commands: { connect_to_server: { error: 'service unreachable' }, get_connection_state: { value: { state: 'disconnected' } } },
      beforeLoad: (page) => page.clock.install({ time: T0 }),
    });
    try {
      await session.goto();
      await startedUp(session);
      const page = session.page;
      await page.clock.pauseAt(T0 + 60_000);
      const connectTimes = async (since) =>
        (await session.calls()).filter((call) => call.command === 'connect_to_server' && call.at > since).map((call) => call.at - since);

      const start = await page.evaluate(() => Date.now());
      await session.emit('connection-state-changed', { state: 'disconnected' });
      await page.locator('[data-connection]', { hasText: 'Reconnecting...' }).waitFor();
      await page.clock.runFor(999);
      assert.deepEqual(await connectTimes(start), []);
      await page.clock.runFor(30_001);
      assert.deepEqual(await connectTimes(start), [1000, 3000, 7000, 15000, 31000]);
      await page.getByText('Connection lost and automatic reconnection failed. Please try again shortly.').waitFor();
      await page.locator('[data-connection]', { hasText: 'Disconnected' }).waitFor();
      // Exhausted: another lost link schedules nothing.
      await session.emit('connection-state-changed', { state: 'disconnected' });
      await page.clock.runFor(40_000);
      assert.equal((await connectTimes(start)).length, 5);

      // A connection resets the count; the next loss starts from 1 s again.
      await session.emit('connection-state-changed', { state: 'connected' });
      await page.locator('[data-connection]', { hasText: 'Connected' }).waitFor();
      const again = await page.evaluate(() => Date.now());
      await session.emit('connection-state-changed', { state: 'disconnected' });
      await page.clock.runFor(1000);
      assert.deepEqual(await connectTimes(again), [1000]);

      // Signing out cancels the pending attempt and tells the user.
      const out = await page.evaluate(() => Date.now());
      await session.emit('auth-changed', { isLoggedIn: false, email: null });
      await page.getByText('Your login expired. Please sign in again.').waitFor();
      await page.clock.runFor(30_000);
      assert.deepEqual(await connectTimes(out), []);
      await session.emit('connection-state-changed', { state: 'disconnected' });
      await page.clock.runFor(30_000);
      assert.deepEqual(await connectTimes(out), []);
      await session.assertClean(assert, [/Failed to connect/]);
    } finally {
      await session.close();
    }
  });

  // Toasts go on the page's clock: held, so that a busy machine cannot let
  // one go before the test looks.
  it('shows the backend text of a failed connection and the reconnection count it reports', async () => {
    await withApp({ beforeLoad: holdClock }, async (session, page) => {
      await session.emit('connection-state-changed', { state: 'reconnecting', attempt: 3 });
      await page.locator('[data-connection]', { hasText: 'Reconnecting...' }).waitFor();
      await session.emit('connection-state-changed', { state: 'connecting' });
      await page.locator('[data-connection]', { hasText: 'Connecting...' }).waitFor();
      await session.emit('connection-state-changed', { state: 'failed', message: '服务器拒绝连接' });
      await page.locator('[role="alert"]', { hasText: '服务器拒绝连接' }).waitFor();
      await page.locator('[data-connection]', { hasText: 'Disconnected' }).waitFor();
      await session.assertClean(assert);
    });
  });

  const gateCases = [
    ['the microphone probe fails', { microphone: false }, 'settings', 'permissions'],
    [
      'Fn alone is the shortcut without input monitoring',
      {
        commands: {
          get_settings: { value: { ui_language: 'en', shortcut: 'Fn' } },
          check_permissions: { value: { microphone: true, accessibility: true, input_monitoring: false } },
        },
      },
      'settings',
      'permissions',
    ],
    ['the probe fails in the panel window', { microphone: false }, 'main', null],
  ];
  for (const [name, options, label, gate] of gateCases) {
    it(`gates on permissions when ${name}`, async () => {
      await withApp({ ...options, label }, async (session, page) => {
        if (gate) {
          await page.locator(`[data-gate="${gate}"]`).waitFor();
          const fnOnly = await page.locator('[data-input-monitoring]').getAttribute('data-input-monitoring');
          assert.equal(fnOnly, String(name.startsWith('Fn')));
        } else {
          await page.locator('.floating-panel').waitFor();
        }
        await session.assertClean(assert);
      });
    });
  }

  // A probe the web view never answers: the rest of the start goes on at
  // once, and the gate counts the probe as refused after its time-out,
  // unless the window was hidden when it began (a hidden window's request
  // may be held); then the check runs again once the window is shown.
  for (const hidden of [false, true]) {
    it(`bounds an unanswered microphone probe in ${hidden ? 'a hidden' : 'a shown'} settings window`, async () => {
      const session = await openApp(server.url, {
        microphone: 'pending',
        beforeLoad: async (page) => {
          await holdClock(page);
          await page.addInitScript((startHidden) => {
            window.__shown = !startHidden;
            Object.defineProperty(document, 'visibilityState', { get: () => (window.__shown ? 'visible' : 'hidden') });
          }, hidden);
        },
      });
      const { page } = session;
      try {
        await session.goto();
        await page.waitForFunction(() => document.documentElement.dataset.started === 'true');
        await page.waitForFunction(() => window.__orvaneFake.calls.some((call) => call.command === 'get_history_metrics'));
        assert.equal(await page.locator('[data-gate="checking"]').count(), 1);
        await page.clock.runFor(4999);
        assert.equal(await page.locator('[data-gate="checking"]').count(), 1);
        await page.clock.runFor(1);
        await page.locator(hidden ? '[data-page="home"]' : '[data-gate="permissions"]').waitFor();
        if (hidden) {
          await page.evaluate(() => {
            window.__shown = true;
            document.dispatchEvent(new Event('visibilitychange'));
          });
          await page.clock.runFor(5000);
          await page.locator('[data-gate="permissions"]').waitFor();
        }
        await session.assertClean(assert);
      } finally {
        await session.close();
      }
    });
  }

  // A probe answered after its time-out: granted, the guide it opened gives
  // way to the page the start would have shown; refused, the guide stays.
  for (const granted of [true, false]) {
    it(`follows a microphone probe answered ${granted ? 'granted' : 'refused'} after its time-out`, async () => {
      const session = await openApp(server.url, { microphone: 'later', beforeLoad: holdClock });
      const { page } = session;
      try {
        await session.goto();
        await page.waitForFunction(() => typeof window.__answerMicrophone === 'function');
        await page.waitForFunction(() => document.documentElement.dataset.started === 'true');
        await page.clock.runFor(5000);
        await page.locator('[data-gate="permissions"]').waitFor();
        await page.evaluate((yes) => window.__answerMicrophone(yes), granted);
        if (granted) {
          await page.locator('[data-gate="shell"]').waitFor();
        } else {
          await page.locator('[data-permission="microphone"] [data-grant]').waitFor();
          await page.clock.runFor(5000);
          assert.equal(await page.locator('[data-gate="permissions"]').count(), 1);
        }
        await session.assertClean(assert);
      } finally {
        await session.close();
      }
    });
  }

  it('opens every page at the top of the page column', async () => {
    await withApp({}, async (session, page) => {
      await page.click('[data-nav="settings"]');
      await page.locator('[data-settings-page]').waitFor();
      const scrolled = await page.$eval('.app-content', (column) => {
        column.scrollTop = 1500;
        return column.scrollTop;
      });
      assert.ok(scrolled > 0, 'the settings page is taller than its column');
      for (const target of ['home', 'history', 'settings']) {
        await page.click(`[data-nav="${target}"]`);
        await page.locator(`[data-content="${target}"]`).waitFor();
        await page.waitForFunction(() => document.querySelector('.app-content').scrollTop === 0);
        await page.$eval('.app-content', (column) => (column.scrollTop = column.scrollHeight));
      }
      await session.assertClean(assert);
    });
  });

  it('re-checks permissions on shortcut changes and opens the guide when the shortcut is refused', async () => {
    await withApp(
      { commands: { check_permissions: { value: { microphone: true, accessibility: true, input_monitoring: false } } } },
      async (session, page) => {
        await page.locator('[data-page="home"]').waitFor();
        await session.emit('shortcut-changed', 'Fn');
        await page.locator('[data-gate="permissions"]').waitFor();
        assert.equal(await page.locator('[data-input-monitoring]').getAttribute('data-input-monitoring'), 'true');
        await page.click('[data-drag-region]');
        await page.waitForFunction(() =>
          window.__orvaneFake.calls.some((call) => call.command === 'plugin:window|start_dragging'),
        );
        await session.assertClean(assert);
      },
    );
    await withApp({ beforeLoad: holdClock }, async (session, page) => {
      await session.emit('shortcut-unavailable', { reason: '快捷键已被其他程序占用' });
      await page.locator('[role="alert"]', { hasText: '快捷键已被其他程序占用' }).waitFor();
      await page.locator('[data-gate="permissions"]').waitFor();
      await session.assertClean(assert);
    });
  });

  it('lets one info toast through per second and names an empty one', async () => {
    const session = await openApp(server.url, { beforeLoad: (page) => page.clock.install({ time: T0 }) });
    try {
      await session.goto();
      await startedUp(session);
      const page = session.page;
      await page.clock.pauseAt(T0 + 60_000);
      await session.emit('app-event', { type: 'info', payload: 'first' });
      await page.clock.runFor(500);
      await session.emit('app-event', { type: 'info', payload: 'second' });
      await page.clock.runFor(500);
      await session.emit('app-event', { type: 'info', payload: '' });
      const infos = await page.$$eval('[data-type="info"] span', (nodes) => nodes.map((node) => node.textContent));
      assert.deepEqual(infos, ['first', 'Processing, please wait']);
      await page.clock.runFor(1800);
      assert.equal(await page.locator('[data-type="info"]').count(), 0);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('shows the keyring banner from the auth state, and the event text, until closed', async () => {
    await withApp(
      { commands: { get_auth_state: { value: { ...BACKEND.get_auth_state.value, keyringAvailable: false } } } },
      async (session, page) => {
        await page.locator('[data-security-banner]', { hasText: KEYRING_TEXT }).waitFor();
        await session.screenshot('settings-security-banner');
        await page.click('[data-close-banner]');
        assert.equal(await page.locator('[data-security-banner]').count(), 0);
        await session.emit('security-warning', { type: 'keyring_unavailable', message: 'store locked' });
        await page.locator('[data-security-banner]', { hasText: 'store locked' }).waitFor();
        await session.assertClean(assert);
      },
    );
  });

  it('follows the system scheme under "system" and ignores it under a chosen theme', async () => {
    for (const [stored, expected] of [
      [null, [false, true, false]],
      ['light', [false, false, false]],
    ]) {
      const session = await openApp(server.url, {
        beforeLoad: (page) => stored && page.addInitScript((value) => localStorage.setItem('orvane-theme', value), stored),
      });
      try {
        await session.goto();
        await startedUp(session);
        const dark = () => session.page.evaluate(() => document.documentElement.classList.contains('dark'));
        // The page's own listener on the scheme was added first, so it has
        // run once a listener added now has seen the change.
        await session.page.evaluate(() => {
          window.__schemeChanges = 0;
          matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => (window.__schemeChanges += 1));
        });
        const seen = [await dark()];
        for (const [scheme, count] of [['dark', 1], ['light', 2]]) {
          await session.page.emulateMedia({ colorScheme: scheme });
          await session.page.waitForFunction((n) => window.__schemeChanges === n, count);
          seen.push(await dark());
        }
        assert.deepEqual(seen, expected, `stored ${stored}`);
        await session.assertClean(assert);
      } finally {
        await session.close();
      }
    }
  });
});
