// The history page's pure parts: how old an entry reads and what a copy puts
// on the clipboard.

export const HISTORY_PAGE_LIMIT = 50;

export const DATE_LOCALES = { zh: 'zh-CN', en: 'en-US', ja: 'ja-JP' };

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;
const WEEK = 604800;

// `timestamp` is in Unix seconds, `nowMs` in milliseconds. A timestamp in the
// future (the clock moved back) reads as just now.
export function formatEntryTime(timestamp, t, language, nowMs = Date.now()) {
  const elapsed = nowMs / 1000 - timestamp;
  if (elapsed < MINUTE) return t('history.justNow');
  if (elapsed < HOUR) return t('history.minutesAgo', { count: Math.floor(elapsed / MINUTE) });
  if (elapsed < DAY) return t('history.hoursAgo', { count: Math.floor(elapsed / HOUR) });
  if (elapsed < WEEK) return t('history.daysAgo', { count: Math.floor(elapsed / DAY) });
  return new Date(timestamp * 1000).toLocaleString(DATE_LOCALES[language] ?? DATE_LOCALES.en, {
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
}

// The final text, or the transcript when the final text is blank; empty when
// both are.
export function copyText(entry) {
  const response = String(entry?.response_text ?? '').trim();
  if (response) return response;
  return String(entry?.transcript ?? '').trim();
}
