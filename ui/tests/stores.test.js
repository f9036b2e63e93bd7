// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fillQuota, quotaStore, resetQuota } from '../src/lib/stores/quota.js';
import {
  fnKeyAvailable,
  fnKeyMonitoring,
  fnKeyState,
  initFnKeyMonitoring,
  stopFnKeyMonitoring,
} from '../src/lib/stores/fnKey.js';
import { installFakeIpc } from './fakeIpc.js';

describe('quota store', () => {
  const quota = { tier: 'pro', daily_used: 3, daily_limit: 10, monthly_used: 30, monthly_limit: 300, is_unlimited: true };

  it.each([
    [{ subscription_tier: 'enterprise' }, quota, 'enterprise'],
    [{ subscription_tier: '' }, quota, 'pro'],
    [null, quota, 'pro'],
    [null, { ...quota, tier: undefined }, 'free'],
  ])('takes the tier from %o then the quota', (profile, answer, tier) => {
    fillQuota(profile, answer);
    expect(get(quotaStore)).toEqual({
      tier,
      dailyUsed: 3,
      dailyLimit: 10,
      monthlyUsed: 30,
      monthlyLimit: 300,
      isUnlimited: true,
      loaded: true,
    });
  });

  it('counts a missing quota as zero and resets to the initial value', () => {
    fillQuota({ subscription_tier: 'pro' }, null);
    expect(get(quotaStore)).toMatchObject({ tier: 'pro', dailyUsed: 0, monthlyLimit: 0, isUnlimited: false, loaded: true });
    resetQuota();
    expect(get(quotaStore)).toEqual({
      tier: '',
      dailyUsed: 0,
      dailyLimit: 0,
      monthlyUsed: 0,
      monthlyLimit: 0,
      isUnlimited: false,
      loaded: false,
    });
  });
});

describe('Fn key monitoring', () => {
  let log;
  let error;
  beforeEach(() => {
    log = vi.spyOn(console, 'log').mockImplementation(() => {});
    error = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(async () => {
    vi.restoreAllMocks();
    delete window.__ORVANE_IPC__;
  });

  it('stops after the availability check where the key is not available', async () => {
    const ipc = installFakeIpc({ commands: { is_fn_key_available: () => false } });
    await initFnKeyMonitoring();
    expect(ipc.commandNames()).toEqual(['is_fn_key_available']);
    expect(log.mock.calls).toEqual([['[FnKey] Fn key monitoring not available on this platform']]);
    expect([get(fnKeyAvailable), get(fnKeyMonitoring), get(fnKeyState)]).toEqual([false, false, 'released']);
  });

  it('follows the key state while monitoring and drops its listener when stopped', async () => {
    const ipc = installFakeIpc({
      commands: {
        is_fn_key_available: () => true,
        start_fn_key_monitor: () => null,
        get_fn_key_state: () => true,
        stop_fn_key_monitor: () => null,
      },
    });
    await initFnKeyMonitoring();
    expect([get(fnKeyAvailable), get(fnKeyMonitoring), get(fnKeyState)]).toEqual([true, true, 'pressed']);
    ipc.emit('fn-key-state', 'released');
    expect(get(fnKeyState)).toBe('released');
    await initFnKeyMonitoring();
    expect(ipc.listenerCount()).toBe(1);
    await stopFnKeyMonitoring();
    expect(ipc.listenerCount()).toBe(0);
    expect(get(fnKeyMonitoring)).toBe(false);
    expect(log.mock.calls).toEqual([
      ['[FnKey] Monitoring initialized'],
      ['[FnKey] State changed to:', 'released'],
      ['[FnKey] Monitoring initialized'],
      ['[FnKey] Monitoring stopped'],
    ]);
  });

  it('a failed start counts the key as unavailable', async () => {
    installFakeIpc({
      commands: {
        is_fn_key_available: () => true,
        start_fn_key_monitor: () => {
          throw 'no input device';
        },
      },
    });
    await initFnKeyMonitoring();
    expect(error.mock.calls).toEqual([['[FnKey] Failed to initialize monitoring:', 'no input device']]);
    expect([get(fnKeyAvailable), get(fnKeyMonitoring)]).toEqual([false, false]);
  });

  it('a failed stop is logged', async () => {
    installFakeIpc();
    await stopFnKeyMonitoring();
    expect(error.mock.calls).toEqual([['[FnKey] Failed to stop monitoring:', 'Command stop_fn_key_monitor not found']]);
  });
});
