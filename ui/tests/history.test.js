import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../src/lib/i18n/index.js';
import { copyText, formatEntryTime } from '../src/pages/history.js';

const NOW = Date.UTC(2026, 0, 20, 12, 0, 0);
const nowSecs = NOW / 1000;

describe('history ages', () => {
  let zone;
  beforeAll(() => {
    zone = process.env.TZ;
    process.env.TZ = 'Asia/Tokyo';
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  it.each([
    ['59 s', 'en', nowSecs - 59, 'Just now'],
    ['61 s', 'en', nowSecs - 61, '1m ago'],
    ['59 min 59 s', 'en', nowSecs - 3599, '59m ago'],
    ['3 h', 'en', nowSecs - 3 * 3600, '3h ago'],
    ['6 d', 'en', nowSecs - 6 * 86400, '6d ago'],
    ['6 d, Japanese', 'ja', nowSecs - 6 * 86400, translate('ja', 'history.daysAgo', { count: 6 })],
    ['fractions count: 59.5 s', 'en', nowSecs - 59.5, 'Just now'],
    ['in the future', 'en', nowSecs + 3600, 'Just now'],
    // 8 days back is 12 January 12:00 UTC, 21:00 in Tokyo: two-digit month,
    // day, hour and minute in the language's order, no year.
    ['8 d, English', 'en', nowSecs - 8 * 86400, '01/12, 09:00 PM'],
    ['8 d, Chinese', 'zh', nowSecs - 8 * 86400, '01/12 21:00'],
    ['8 d, Japanese', 'ja', nowSecs - 8 * 86400, '01/12 21:00'],
  ])('%s', (_name, language, timestamp, expected) => {
    const t = (key, parameters) => translate(language, key, parameters);
    expect(formatEntryTime(timestamp, t, language, NOW)).toBe(expected);
  });
});

describe('history copy text', () => {
  it.each([
    ['the final text, trimmed', { response_text: '  Hello\n', transcript: 'hello' }, 'Hello'],
    ['a blank final text falls back to the transcript', { response_text: ' \n\t ', transcript: '\n raw words ' }, 'raw words'],
    ['both blank', { response_text: '   ', transcript: '\n' }, ''],
    ['missing fields', {}, ''],
  ])('%s', (_name, entry, expected) => {
    expect(copyText(entry)).toBe(expected);
  });
});
