// The profile page with the fake bridge: the account it loads, the usage bars,
// the sign-out confirmation and the flag that marks a sign-out as asked for.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';

const PROFILE = { nickname: '', email: 'user.one@example.com', subscription_tier: 'pro' };
const QUOTA = { tier: 'free', daily_used: 40, daily_limit: 50, monthly_used: 39, monthly_limit: 50, is_unlimited: false };
const SIGNED_IN = { email: 'user.one@example.com', isLoggedIn: true };

const commands = (profile, quota) => ({
  get_user_profile: profile === undefined ? { error: '获取用户信息失败' } : { value: profile },
  get_user_quota: quota === undefined ? { error: '获取配额失败' } : { value: quota },
  logout: { value: null },
});

async function readCard(page) {
  await page.locator('[data-avatar]').waitFor();
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
    const rows = [...document.querySelectorAll('[data-usage-row]')].map((row) => {
      const fill = row.querySelector('[data-tone]');
      return {
        value: row.querySelector('[data-usage-value]').textContent.trim(),
        bar: fill ? { tone: fill.dataset.tone, width: fill.style.width } : null,
      };
    });
    return { avatar: text('[data-avatar]'), name: text('[data-display-name]'), email: text('[data-email]'), plan: text('[data-plan]'), rows };
  });
}

describe('profile page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('loads the account once, fills the shared summary and shows the bars', async () => {
    const session = await openSinglePage(server, 'profile', { props: SIGNED_IN, commands: commands(PROFILE, QUOTA) });
    try {
      const card = await readCard(session.page);
      assert.deepEqual(card, {
        avatar: 'U',
        name: 'user.one',
        email: 'user.one@example.com',
        plan: 'Pro',
        rows: [
          { value: '40 / 50', bar: { tone: 'red', width: '80%' } },
          { value: '39 / 50', bar: { tone: 'yellow', width: '78%' } },
        ],
      });
      assert.deepEqual(await session.commandCalls(), [
        { command: 'get_user_profile', args: {} },
        { command: 'get_user_quota', args: {} },
      ]);
      assert.deepEqual(await session.page.evaluate(() => window.__quota()), {
        tier: 'pro',
        dailyUsed: 40,
        dailyLimit: 50,
        monthlyUsed: 39,
        monthlyLimit: 50,
        isUnlimited: false,
        loaded: true,
      });
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('draws each account shape', async () => {
    const cases = [
      {
        name: 'over the limit, unknown plan',
        profile: { nickname: 'zoe', email: 'z@b.c', subscription_tier: 'team' },
        quota: { ...QUOTA, daily_used: 120, daily_limit: 100, monthly_used: 3, monthly_limit: 0 },
        expect: {
          avatar: 'Z',
          name: 'zoe',
          plan: 'Free',
          rows: [
            { value: '120 / 100', bar: { tone: 'red', width: '100%' } },
            { value: '3 / 0', bar: { tone: 'green', width: '0%' } },
          ],
        },
      },
      {
        name: 'unlimited',
        profile: { nickname: '', email: '', subscription_tier: 'enterprise' },
        quota: { ...QUOTA, is_unlimited: true },
        expect: {
          avatar: 'U',
          name: 'user.one',
          plan: 'Enterprise',
          rows: [
            { value: 'Unlimited', bar: null },
            { value: 'Unlimited', bar: null },
          ],
        },
      },
      {
        name: 'both calls refused',
        profile: undefined,
        quota: undefined,
        expect: {
          avatar: 'U',
          name: 'user.one',
          plan: 'Free',
          rows: [
            { value: '0 / 0', bar: { tone: 'green', width: '0%' } },
            { value: '0 / 0', bar: { tone: 'green', width: '0%' } },
          ],
        },
      },
      {
        name: 'profile refused, the quota names the plan',
        profile: undefined,
        quota: { ...QUOTA, tier: 'pro' },
        expect: { avatar: 'U', name: 'user.one', plan: 'Pro' },
      },
    ];
    const session = await openSinglePage(server, 'profile', { props: SIGNED_IN, commands: commands(PROFILE, QUOTA) });
    try {
      for (const entry of cases) {
        await session.page.addInitScript(
          ([c]) => Object.entries(c).forEach(([name, answer]) => window.__orvaneFake.setCommand(name, answer)),
          [commands(entry.profile, entry.quota)],
        );
        await session.visit();
        const card = await readCard(session.page);
        for (const [field, value] of Object.entries(entry.expect)) assert.deepEqual(card[field], value, `${entry.name}: ${field}`);
      }
      await session.assertClean(assert, [/Failed to load user (profile|quota)/]);
    } finally {
      await session.close();
    }
  });

  it('signed out: no load, no usage, a disabled button', async () => {
    const session = await openSinglePage(server, 'profile', { props: { email: '', isLoggedIn: false } });
    try {
      assert.deepEqual(await readCard(session.page), { avatar: 'U', name: 'Not signed in', email: null, plan: 'Free', rows: [] });
      assert.equal(await session.page.isDisabled('[data-logout]'), true);
      assert.equal((await session.page.locator('[data-logout]').textContent()).trim(), 'Not signed in');
      assert.deepEqual(await session.commandCalls(), []);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('closes the confirmation on cancel, Escape and any click on the layer', async () => {
    const session = await openSinglePage(server, 'profile', { props: SIGNED_IN, commands: commands(PROFILE, QUOTA) });
    const { page } = session;
    try {
      await readCard(page);
      const closers = [
        () => page.click('[data-cancel]'),
        () => page.keyboard.press('Escape'),
        () => page.click('[role="dialog"] h2'),
        () => page.mouse.click(5, 5),
      ];
      for (const close of closers) {
        await page.click('[data-logout]');
        await page.locator('[role="dialog"]').waitFor();
        await close();
        await page.locator('[data-confirm-layer]').waitFor({ state: 'detached' });
      }
      assert.equal((await session.commandCalls()).some((call) => call.command === 'logout'), false);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('holds the sign-out flag while logout runs and calls onLogout before clearing it', async () => {
    const session = await openSinglePage(server, 'profile', {
      props: SIGNED_IN,
      commands: { ...commands(PROFILE, QUOTA), logout: { pending: true } },
    });
    const { page } = session;
    try {
      await readCard(page);
      await page.click('[data-logout]');
      await page.click('[data-confirm]');
      await page.locator('[data-confirm-layer]').waitFor({ state: 'detached' });
      assert.deepEqual((await session.pageLog()).map((entry) => entry.value), [false, true]);
      assert.deepEqual((await session.commandCalls()).at(-1), { command: 'logout', args: {} });

      // A fresh visit whose logout answers: onLogout sees the flag still set,
      // then the flag is cleared.
      await page.addInitScript(() => window.__orvaneFake.setCommand('logout', { value: null }));
      await session.visit();
      await readCard(page);
      await page.click('[data-logout]');
      await page.click('[data-confirm]');
      await page.waitForFunction(() => window.__pageLog.length === 4);
      assert.deepEqual(await session.pageLog(), [
        { name: 'signOutInProgress', value: false },
        { name: 'signOutInProgress', value: true },
        { name: 'onLogout', signingOut: true },
        { name: 'signOutInProgress', value: false },
      ]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('a refused sign-out clears the flag, stays signed in and shows nothing', async () => {
    const session = await openSinglePage(server, 'profile', {
      props: SIGNED_IN,
      commands: { ...commands(PROFILE, QUOTA), logout: { error: '登出失败' } },
    });
    const { page } = session;
    try {
      await readCard(page);
      await page.click('[data-logout]');
      await page.click('[data-confirm]');
      await page.waitForFunction(() => window.__pageLog.length === 3);
      assert.deepEqual(await session.pageLog(), [
        { name: 'signOutInProgress', value: false },
        { name: 'signOutInProgress', value: true },
        { name: 'signOutInProgress', value: false },
      ]);
      assert.deepEqual(await session.toasts(), []);
      assert.equal(await page.isEnabled('[data-logout]'), true);
      await session.assertClean(assert, [/Logout failed/]);
    } finally {
      await session.close();
    }
  });

  it('draws in both themes and the three languages without policy violations', async () => {
    await screenshotMatrix(server, assert, 'profile', {
      props: SIGNED_IN,
      commands: commands(PROFILE, QUOTA),
      prepare: ({ page }) => page.locator('[data-usage]').waitFor(),
    });
  });
});
