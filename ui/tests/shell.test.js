import { describe, expect, it } from 'vitest';
import { translate } from '../src/lib/i18n/index.js';
import { quotaCardValues } from '../src/lib/shell/quotaCard.js';
import { createInfoThrottle } from '../src/lib/shell/infoThrottle.js';

const t = (key, parameters) => translate('en', key, parameters);
const plain = (n) => String(n);
const quota = (fields) => ({
  tier: 'pro',
  monthlyUsed: 0,
  monthlyLimit: 1000,
  isUnlimited: false,
  loaded: true,
  ...fields,
});

describe('quota card', () => {
  it.each([
    ['1 of 1000', quota({ monthlyUsed: 1 }), { value: '1 / 1000', percent: 3 }],
    ['0 used', quota({}), { value: '0 / 1000', percent: 0 }],
    ['over the limit', quota({ monthlyUsed: 1500 }), { value: '1500 / 1000', percent: 100 }],
    ['half', quota({ monthlyUsed: 500 }), { value: '500 / 1000', percent: 50 }],
    ['negative use', quota({ monthlyUsed: -4 }), { value: '0 / 1000', percent: 0 }],
    ['unlimited', quota({ isUnlimited: true, monthlyLimit: 0 }), { value: 'Unlimited', percent: 100 }],
    ['no limit', quota({ monthlyLimit: 0, monthlyUsed: 5 }), { value: '-- / --', percent: 0 }],
    ['negative limit', quota({ monthlyLimit: -1 }), { value: '-- / --', percent: 0 }],
  ])('%s', (_name, input, expected) => {
    expect(quotaCardValues(true, input, t, plain)).toMatchObject({ ...expected, tier: 'Pro', action: 'View Plan' });
  });

  it.each([
    [
      'before loading',
      true,
      { tier: '', loaded: false },
      {
        value: 'Loading...',
        tier: 'Free',
        description: 'Your current plan is Free. View quota and plan details in Profile.',
        action: 'View Plan',
      },
    ],
    [
      'free plan',
      true,
      { tier: 'free' },
      { tier: 'Free', description: 'Upgrade for more quota and additional Pro features.', action: 'Upgrade Plan' },
    ],
    ['enterprise', true, { tier: 'enterprise' }, { tier: 'Enterprise', action: 'View Plan' }],
    [
      'signed out',
      false,
      { monthlyUsed: 900 },
      {
        value: 'Sign in',
        tier: 'Not signed in',
        percent: 0,
        description: 'Sign in to view your plan, monthly quota, and usage details.',
        action: 'Sign In',
      },
    ],
  ])('%s', (_name, loggedIn, fields, expected) => {
    expect(quotaCardValues(loggedIn, quota(fields), t, plain)).toMatchObject(expected);
  });

  it('formats figures with the given number format', () => {
    const values = quotaCardValues(true, quota({ monthlyUsed: 1234, monthlyLimit: 10000 }), t, (n) =>
      n.toLocaleString('en-US'),
    );
    expect(values.value).toBe('1,234 / 10,000');
  });
});

describe('info toast throttle', () => {
  it.each([
    [[10000, 10500], [true, false]],
    [[1000, 1500, 2000, 2999, 3000], [true, false, true, false, true]],
  ])('at %j lets %j through', (times, expected) => {
    let now = 0;
    const allow = createInfoThrottle(() => now);
    expect(times.map((at) => ((now = at), allow()))).toEqual(expected);
  });
});
