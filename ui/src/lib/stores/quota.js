import { writable } from 'svelte/store';

const EMPTY = {
  tier: '',
  dailyUsed: 0,
  dailyLimit: 0,
  monthlyUsed: 0,
  monthlyLimit: 0,
  isUnlimited: false,
  loaded: false,
};

export const quotaStore = writable({ ...EMPTY });

// Fills the store from the profile and the quota answers; either may be missing.
export function fillQuota(profile, quota) {
  quotaStore.set({
    tier: profile?.subscription_tier || quota?.tier || 'free',
    dailyUsed: quota?.daily_used ?? 0,
    dailyLimit: quota?.daily_limit ?? 0,
    monthlyUsed: quota?.monthly_used ?? 0,
    monthlyLimit: quota?.monthly_limit ?? 0,
    isUnlimited: quota?.is_unlimited ?? false,
    loaded: true,
  });
}

export function resetQuota() {
  quotaStore.set({ ...EMPTY });
}
