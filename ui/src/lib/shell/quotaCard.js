// What the sidebar's quota card shows, from the login state and the quota
// store. Only the monthly figures appear; the daily ones are for the profile.

export function planName(tier, t) {
  if (tier === 'pro') return t('profile.pro');
  if (tier === 'enterprise') return t('profile.enterprise');
  return t('profile.free');
}

function formatCount(value, formatNumber) {
  return formatNumber(Math.max(0, value));
}

export function quotaBarPercent(quota) {
  if (quota.isUnlimited) return 100;
  if (quota.monthlyLimit <= 0) return 0;
  const percent = Math.min(100, (quota.monthlyUsed / quota.monthlyLimit) * 100);
  return percent <= 0 ? 0 : Math.max(3, percent);
}

// `t` translates a key; `formatNumber` is the web view's default number format.
export function quotaCardValues(isLoggedIn, quota, t, formatNumber = (n) => n.toLocaleString()) {
  if (!isLoggedIn) {
    return {
      value: t('app.quotaLoginRequired'),
      tier: t('profile.notLoggedIn'),
      percent: 0,
      description: t('app.quotaLoginDescription'),
      action: t('login.login'),
    };
  }
  const tier = planName(quota.tier || 'free', t);
  let value;
  if (!quota.loaded) value = t('common.loading');
  else if (quota.isUnlimited) value = t('app.quotaUnlimitedValue');
  else if (quota.monthlyLimit <= 0) value = '-- / --';
  else value = `${formatCount(quota.monthlyUsed, formatNumber)} / ${formatCount(quota.monthlyLimit, formatNumber)}`;
  const free = quota.tier === 'free';
  return {
    value,
    tier,
    percent: quotaBarPercent(quota),
    description: free ? t('app.quotaUpgradeDescription') : t('app.quotaManageDescription', { plan: tier }),
    action: free ? t('app.quotaUpgradeAction') : t('app.quotaManageAction'),
  };
}
