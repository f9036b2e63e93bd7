import { describe, expect, it, vi } from 'vitest';
import { loginFormError } from '../src/pages/login.js';
import { avatarLetter, displayNameFor, usagePercent, usageTone } from '../src/pages/profile.js';
import { createPermissionPoll, permissionsGranted } from '../src/pages/permissions.js';
import { detectMac } from '../src/lib/platform.js';
import { planName } from '../src/lib/shell/quotaCard.js';
import { translate } from '../src/lib/i18n/index.js';

const t = (key) => translate('en', key);

describe('sign-in form checks', () => {
  it.each([
    ['both empty', '', '', false, 'login.emailPasswordRequired'],
    ['no password', 'a@b.c', '', false, 'login.emailPasswordRequired'],
    ['no address', '', 'secret', true, 'login.emailPasswordRequired'],
    ['no dot after the @', 'user@example', 'secret', false, 'login.invalidEmail'],
    ['a dot only before the @', 'user.one@example', 'secret', false, 'login.invalidEmail'],
    ['a space', 'user one@example.com', 'secret', false, 'login.invalidEmail'],
    ['two @', 'a@b@example.com', 'secret', false, 'login.invalidEmail'],
    ['nothing before the @', '@example.com', 'secret', false, 'login.invalidEmail'],
    ['nothing after the dot', 'a@b.', 'secret', false, 'login.invalidEmail'],
    ['shortest address', 'a@b.c', 'x', false, null],
    ['sign-up with 7 characters', 'a@b.c', '1234567', true, 'login.passwordTooShort'],
    ['sign-up with 8 characters', 'a@b.c', '12345678', true, null],
    // Counted as the backend counts, in UTF-8 bytes: two emoji are 8 bytes,
    // two CJK characters only 6.
    ['sign-up counts UTF-8 bytes', 'a@b.c', '😀😀', true, null],
    ['sign-up refuses 6 bytes of CJK', 'a@b.c', '密码', true, 'login.passwordTooShort'],
    ['sign-up with 7 bytes of mixed text', 'a@b.c', 'a密码', true, 'login.passwordTooShort'],
    ['sign-in sets no minimum', 'a@b.c', '123', false, null],
  ])('%s', (_name, email, password, registering, expected) => {
    expect(loginFormError(email, password, registering)).toBe(expected);
  });
});

describe('profile identity', () => {
  it.each([
    ['nickname first', { nickname: 'Nick', email: 'x@y.z' }, 'a@b.c', 'Nick', 'N'],
    ['profile address', { nickname: '', email: 'user.one@example.com' }, 'other@b.c', 'user.one', 'U'],
    ['window address when the profile has none', { email: '' }, 'zoe@b.c', 'zoe', 'Z'],
    ['no profile at all', undefined, 'max@b.c', 'max', 'M'],
    ['nothing known', undefined, '', 'User', 'U'],
    ['first code point only', { nickname: 'ärger' }, '', 'ärger', 'Ä'],
    ['an emoji stays whole', { nickname: '😀x' }, '', '😀x', '😀'],
  ])('%s', (_name, profile, email, name, letter) => {
    const shown = displayNameFor(profile, email, 'User');
    expect([shown, avatarLetter(shown)]).toEqual([name, letter]);
  });

  it('shows U for an empty name', () => {
    expect(avatarLetter('')).toBe('U');
  });

  it.each([
    ['free', 'Free'],
    ['pro', 'Pro'],
    ['enterprise', 'Enterprise'],
    ['team', 'Free'],
    ['', 'Free'],
  ])('plan %j reads %s', (tier, label) => {
    expect(planName(tier, t)).toBe(label);
  });
});

describe('usage bars', () => {
  it.each([
    ['40 of 50', 40, 50, false, 80, 'red'],
    ['39 of 50', 39, 50, false, 78, 'yellow'],
    ['25 of 50', 25, 50, false, 50, 'yellow'],
    ['24 of 50', 24, 50, false, 48, 'green'],
    ['over the limit', 120, 100, false, 100, 'red'],
    ['no limit on a limited plan', 7, 0, false, 0, 'green'],
    ['unlimited', 900, 10, true, 0, 'green'],
    ['one third is not rounded', 1, 3, false, 100 / 3, 'green'],
  ])('%s', (_name, used, limit, unlimited, percent, tone) => {
    const value = usagePercent(used, limit, unlimited);
    expect(value).toBeCloseTo(percent, 10);
    expect(usageTone(value)).toBe(tone);
  });
});

describe('permissions', () => {
  it.each([
    [{ microphone: true, accessibility: true, inputMonitoring: false }, false, true],
    [{ microphone: true, accessibility: true, inputMonitoring: false }, true, false],
    [{ microphone: true, accessibility: true, inputMonitoring: true }, true, true],
    [{ microphone: false, accessibility: true, inputMonitoring: true }, false, false],
    [{ microphone: true, accessibility: false, inputMonitoring: true }, false, false],
  ])('%j with input monitoring required %s: %s', (flags, required, granted) => {
    expect(permissionsGranted(flags, required)).toBe(granted);
  });

  it('polls at most fifteen times and counts afresh when started again', () => {
    vi.useFakeTimers();
    try {
      const check = vi.fn();
      const poll = createPermissionPoll(check);
      poll.start();
      vi.advanceTimersByTime(2000 * 10);
      expect(check).toHaveBeenCalledTimes(10);
      poll.start();
      vi.advanceTimersByTime(2000 * 20);
      expect(check).toHaveBeenCalledTimes(25);
      expect(poll.running()).toBe(false);
      poll.start();
      vi.advanceTimersByTime(2000);
      poll.stop();
      vi.advanceTimersByTime(20000);
      expect(check).toHaveBeenCalledTimes(26);
    } finally {
      vi.useRealTimers();
    }
  });

  const unreadable = () => {
    throw new Error('no platform');
  };
  it.each([
    ['the backend names macos', () => 'macos', {}, true, false],
    ['the backend names linux', () => 'linux', { platform: 'MacIntel' }, false, false],
    ['fallback to the user-agent data', unreadable, { userAgentData: { platform: 'Mac' }, platform: 'Linux' }, true, true],
    ['fallback to the navigator', unreadable, { platform: 'iPad' }, true, true],
    ['fallback on Linux', unreadable, { platform: 'Linux x86_64' }, false, true],
  ])('Mac detection: %s', (_name, readPlatform, nav, mac, fellBack) => {
    const onFallback = vi.fn();
    expect(detectMac({ readPlatform, nav, onFallback })).toBe(mac);
    expect(onFallback.mock.calls.length > 0).toBe(fellBack);
  });
});
