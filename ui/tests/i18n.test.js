// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  normalizeLanguage,
  setUiLanguage,
  translate,
  translateNow,
  translator,
  uiLanguage,
  uiLanguageSetting,
  uiTexts,
} from '../src/lib/i18n/index.js';
import { installFakeIpc } from './fakeIpc.js';

const GROUP_SIZES = {
  common: 14,
  app: 46,
  settings: 52,
  login: 19,
  permission: 31,
  profile: 10,
  history: 11,
  vocabulary: 49,
  update: 14,
  spaces: 84,
};

const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('text table', () => {
  it('has the same 330 keys in the same groups and order in every language', () => {
    const shape = (table) => Object.entries(table).map(([group, keys]) => [group, Object.keys(keys)]);
    const english = shape(uiTexts.en);
    expect(Object.fromEntries(english.map(([group, keys]) => [group, keys.length]))).toEqual(GROUP_SIZES);
    expect(english.flatMap(([, keys]) => keys)).toHaveLength(330);
    expect(Object.keys(uiTexts)).toEqual(['zh', 'en', 'ja']);
    for (const language of ['zh', 'ja']) expect(shape(uiTexts[language])).toEqual(english);
  });

  it('has no empty text and the same placeholders per key', () => {
    for (const [group, keys] of Object.entries(uiTexts.en)) {
      for (const [key, text] of Object.entries(keys)) {
        for (const language of ['zh', 'en', 'ja']) {
          const other = uiTexts[language][group][key];
          expect(typeof other === 'string' && other.trim().length > 0, `${language} ${group}.${key}`).toBe(true);
          expect(placeholders(other), `${language} ${group}.${key}`).toEqual(placeholders(text));
        }
      }
    }
  });
});

describe('translate', () => {
  it.each([
    ['en', 'history.minutesAgo', { count: 5 }, '5m ago'],
    ['zh', 'history.minutesAgo', { count: 5 }, '5分钟前'],
    ['en', 'history.minutesAgo', undefined, '{count}m ago'],
    ['en', 'spaces.appsCount', { apps: 1, urls: 0 }, '1 apps, 0 sites'],
    ['en', 'spaces.appsCount', { apps: 2 }, '2 apps, {urls} sites'],
    ['en', 'history.minutesAgo', { other: 1 }, '{count}m ago'],
    ['en', 'app.quotaManageDescription', { plan: '$&' }, 'Your current plan is $&. View quota and plan details in Profile.'],
    ['en', 'spaces.deleteTitle', { name: "$'x$`$$" }, 'Delete "$\'x$`$$"?'],
    ['en', 'vocabulary.syncSuccess', { count: 1.5 }, 'Synced successfully: 1.5 entries'],
    ['ja', 'profile.pro', undefined, 'Pro'],
    ['fr', 'login.invalidEmail', undefined, 'Please enter a valid email address'],
    ['en', 'no.such.key', undefined, 'no.such.key'],
    ['zh', 'login', undefined, 'login'],
    ['zh', 'login.invalidEmail.more', undefined, 'login.invalidEmail.more'],
    ['zh', 'toString', undefined, 'toString'],
    ['en', '__proto__.x', undefined, '__proto__.x'],
  ])('%s %s %o → %s', (language, key, parameters, text) => {
    expect(translate(language, key, parameters)).toBe(text);
  });
});

describe('normalizeLanguage', () => {
  it.each([
    ['zh-TW', 'zh'],
    ['zh-Hant-HK', 'zh'],
    ['ZH', 'zh'],
    ['ja-JP', 'ja'],
    ['ko-KR', 'en'],
    ['fr-FR', 'en'],
    ['en-GB', 'en'],
    ['', 'en'],
    ['C', 'en'],
    [undefined, 'en'],
    [null, 'en'],
  ])('%s → %s', (tag, language) => {
    expect(normalizeLanguage(tag)).toBe(language);
  });
});

describe('language stores', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['a null locale gives English', () => null, 'zh-CN', 'en'],
    ['a locale answer decides', () => 'ja-JP', 'zh-CN', 'ja'],
    [
      'a rejected locale call leaves it to the web view',
      () => {
        throw 'not allowed';
      },
      'zh-CN',
      'zh',
    ],
  ])('system: %s', async (_name, locale, viewLanguage, expected) => {
    installFakeIpc({ commands: { 'plugin:os|locale': locale } });
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(viewLanguage);
    await setUiLanguage();
    expect(get(uiLanguageSetting)).toBe('system');
    expect(get(uiLanguage)).toBe(expected);
  });

  it('follows an explicit setting; the translator follows, translateNow is fixed', async () => {
    installFakeIpc();
    await setUiLanguage('ja');
    expect(get(uiLanguageSetting)).toBe('ja');
    const once = translateNow('app.home');
    await setUiLanguage('fr');
    expect(get(translator)('app.home')).toBe('Home');
    await setUiLanguage('zh');
    expect(get(translator)('app.home')).toBe('首页');
    expect(once).toBe('ホーム');
  });
});
