// The sign-in and sign-up page with the fake bridge: the page's own checks,
// the commands it sends and the backend's texts it shows.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';

const REFUSED = '该邮箱已被注册';

describe('login page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  async function fill(page, email, password) {
    await page.fill('#email', email);
    await page.fill('#password', password);
  }
  const errorText = (page) => page.locator('[data-login-error]').textContent().then((text) => text.trim());

  it('refuses incomplete forms and malformed addresses without calling the backend', async () => {
    const session = await openSinglePage(server, 'login');
    const { page } = session;
    try {
      const cases = [
        ['', '', 'Please enter your email and password'],
        ['a@b.c', '', 'Please enter your email and password'],
        ['', 'secret', 'Please enter your email and password'],
        ['user@example', 'secret', 'Please enter a valid email address'],
        ['us er@example.com', 'secret', 'Please enter a valid email address'],
        ['a@b@example.com', 'secret', 'Please enter a valid email address'],
      ];
      for (const [email, password, text] of cases) {
        await fill(page, email, password);
        await page.click('[data-submit]');
        assert.equal(await errorText(page), text, `${email} / ${password}`);
      }
      // Enter in a field submits too.
      await fill(page, 'no-at-sign', 'x');
      await page.press('#password', 'Enter');
      assert.equal(await errorText(page), 'Please enter a valid email address');
      assert.deepEqual(await session.commandCalls(), []);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('signs in with the fields as typed and hands over to the root', async () => {
    const session = await openSinglePage(server, 'login', { commands: { login: { value: { ok: true } } } });
    const { page } = session;
    try {
      // The shortest address the page accepts, and a password the page sets
      // no minimum for in sign-in mode.
      await fill(page, 'a@b.c', 'abc');
      await page.click('[data-submit]');
      await page.waitForFunction(() => window.__pageLog.some((entry) => entry.name === 'onLoginSuccess'));
      assert.deepEqual(await session.commandCalls(), [{ command: 'login', args: { email: 'a@b.c', password: 'abc' } }]);
      assert.equal(await page.locator('[data-login-error]').count(), 0);
      assert.equal(await page.inputValue('#email'), 'a@b.c');
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('shows the backend refusal and keeps values and error across a mode switch', async () => {
    const session = await openSinglePage(server, 'login', {
      commands: { register: { error: REFUSED }, login: { error: '登录失败: invalid credentials' } },
    });
    const { page } = session;
    try {
      await page.click('[data-switch-mode]');
      assert.equal((await page.locator('[data-submit]').textContent()).trim(), 'Sign Up');
      // Under the backend's minimum of 8 UTF-8 bytes the page refuses (seven
      // characters, or two CJK characters of three bytes each); from it on
      // the password reaches the backend.
      await fill(page, 'user.one@example.com', '1234567');
      await page.click('[data-submit]');
      assert.equal(await errorText(page), 'Password must be at least 8 characters');
      await page.fill('#password', '密码');
      await page.click('[data-submit]');
      assert.equal(await errorText(page), 'Password must be at least 8 characters');
      assert.deepEqual(await session.commandCalls(), []);
      for (const password of ['12345678', '密码12']) {
        await page.fill('#password', password);
        await page.click('[data-submit]');
        await page.locator('[data-login-error]', { hasText: REFUSED }).waitFor();
        await page.locator('[data-submit]:not([disabled])').waitFor();
      }
      assert.deepEqual(await session.commandCalls(), [
        { command: 'register', args: { email: 'user.one@example.com', password: '12345678' } },
        { command: 'register', args: { email: 'user.one@example.com', password: '密码12' } },
      ]);

      await page.click('[data-switch-mode]');
      assert.equal(await errorText(page), REFUSED);
      assert.equal(await page.inputValue('#email'), 'user.one@example.com');
      assert.equal(await page.inputValue('#password'), '密码12');
      assert.equal((await page.locator('[data-submit]').textContent()).trim(), 'Sign In');
      assert.equal((await page.locator('h2').textContent()).trim(), 'Sign in');

      // Sign-in has no minimum on the page; the backend's text replaces the old one.
      await page.fill('#password', 'abc');
      await page.click('[data-submit]');
      await page.locator('[data-login-error]', { hasText: '登录失败: invalid credentials' }).waitFor();
      assert.deepEqual((await session.commandCalls()).at(-1), {
        command: 'login',
        args: { email: 'user.one@example.com', password: 'abc' },
      });
      assert.deepEqual(await session.pageLog(), [{ name: 'signOutInProgress', value: false }]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('keeps the call chosen at submission while the mode changes, and disables the form meanwhile', async () => {
    const session = await openSinglePage(server, 'login', { commands: { login: { pending: true } } });
    const { page } = session;
    try {
      await fill(page, 'a@b.c', 'secret1');
      await page.click('[data-toggle-password]');
      assert.equal(await page.getAttribute('#password', 'type'), 'text');
      await page.click('[data-toggle-password]');
      assert.equal(await page.getAttribute('#password', 'type'), 'password');
      assert.equal(await page.inputValue('#password'), 'secret1');

      await page.click('[data-submit]');
      await page.locator('[data-submit][disabled] [data-icon="spinner-arc"]').waitFor();
      assert.equal(await page.isDisabled('#email'), true);
      assert.equal(await page.isDisabled('#password'), true);
      await page.click('[data-switch-mode]');
      assert.equal((await page.locator('[data-submit]').textContent()).trim(), 'Sign Up');
      assert.equal((await page.locator('[data-mode-pill]').textContent()).trim(), 'Sign Up');
      assert.deepEqual(await session.commandCalls(), [{ command: 'login', args: { email: 'a@b.c', password: 'secret1' } }]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('draws in both themes and the three languages without policy violations', async () => {
    await screenshotMatrix(server, assert, 'login', {
      prepare: async ({ page }) => {
        await page.click('[data-submit]');
        await page.locator('[data-login-error]').waitFor();
      },
    });
  });
});
