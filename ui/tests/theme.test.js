// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { get } from 'svelte/store';
import { createThemeStore, readStoredTheme } from '../src/lib/stores/theme.js';

function fakeStorage(initial) {
  const values = new Map(initial == null ? [] : [['orvane-theme', initial]]);
  return {
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    setItem: (key, value) => values.set(key, String(value)),
    values,
  };
}

function fakeMedia(dark) {
  const listeners = new Set();
  return {
    matches: dark,
    addEventListener: (_type, listener) => listeners.add(listener),
    removeEventListener: (_type, listener) => listeners.delete(listener),
    change(next) {
      this.matches = next;
      for (const listener of listeners) listener({ matches: next });
    },
    listeners,
  };
}

function fakeWindow(stored, systemDark) {
  const media = fakeMedia(systemDark);
  const storage = fakeStorage(stored);
  return { win: { localStorage: storage, matchMedia: () => media, document }, media, storage };
}

const root = () => document.documentElement;
const isDark = () => root().classList.contains('dark');

beforeEach(() => {
  root().className = '';
  document.body.className = '';
  root().style.colorScheme = '';
});

describe('theme store', () => {
  it('stored "dark" on a light system applies dark to the root and body', () => {
    const { win } = fakeWindow('dark', false);
    const theme = createThemeStore(win);
    expect(get(theme)).toBe('dark');
    expect(theme.getResolved()).toBe('dark');
    expect(isDark()).toBe(true);
    expect(document.body.classList.contains('dark')).toBe(true);
    expect(root().style.colorScheme).toBe('dark');
  });

  it('"system" follows changes of the system scheme', () => {
    const { win, media } = fakeWindow('system', false);
    createThemeStore(win);
    expect(isDark()).toBe(false);
    media.change(true);
    expect(isDark()).toBe(true);
    media.change(false);
    expect(isDark()).toBe(false);
    expect(root().style.colorScheme).toBe('light');
  });

  it('after setTheme("light") a change of the system scheme has no effect', () => {
    const { win, media, storage } = fakeWindow(null, true);
    const theme = createThemeStore(win);
    expect(isDark()).toBe(true);
    theme.setTheme('light');
    expect(storage.values.get('orvane-theme')).toBe('light');
    expect(isDark()).toBe(false);
    media.change(false);
    media.change(true);
    expect(isDark()).toBe(false);
    expect(get(theme)).toBe('light');
  });

  it('a stored unknown value counts as "system"', () => {
    const { win, media } = fakeWindow('blue', false);
    const theme = createThemeStore(win);
    expect(get(theme)).toBe('system');
    media.change(true);
    expect(isDark()).toBe(true);
  });

  it('toggle picks the opposite of the resolved theme and stores it', () => {
    const { win, storage } = fakeWindow('system', true);
    const theme = createThemeStore(win);
    theme.toggle();
    expect([get(theme), storage.values.get('orvane-theme'), isDark()]).toEqual(['light', 'light', false]);
    theme.toggle();
    expect([get(theme), storage.values.get('orvane-theme'), isDark()]).toEqual(['dark', 'dark', true]);
  });

  it('destroy stops listening to the system scheme', () => {
    const { win, media } = fakeWindow('system', false);
    createThemeStore(win).destroy();
    expect(media.listeners.size).toBe(0);
  });

  it('an unreadable storage counts as "system"', () => {
    const throwing = { getItem: () => { throw new Error('denied'); } };
    expect(readStoredTheme(throwing)).toBe('system');
    expect(readStoredTheme(undefined)).toBe('system');
  });
});

describe('pre-paint script', () => {
  const html = readFileSync(resolve(__dirname, '../index.html'), 'utf8');
  const script = html.match(/<script>([\s\S]*?)<\/script>/)[1];

  it.each([
    // stored, system is dark, paints dark
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
    [null, true, true],
    [null, false, false],
    ['blue', true, false],
  ])('stored %s with a dark system %s paints dark: %s', (stored, systemDark, dark) => {
    window.localStorage.clear();
    if (stored !== null) window.localStorage.setItem('orvane-theme', stored);
    window.matchMedia = (query) => ({
      matches: query === '(prefers-color-scheme: dark)' && systemDark,
    });
    window.eval(script);
    expect(isDark()).toBe(dark);
    expect(root().style.colorScheme).toBe(dark ? 'dark' : '');
    delete window.matchMedia;
  });
});
