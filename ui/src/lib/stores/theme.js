import { writable } from 'svelte/store';

export const THEME_KEY = 'orvane-theme';
const PREFERENCES = ['light', 'dark', 'system'];
const DARK_QUERY = '(prefers-color-scheme: dark)';

export function readStoredTheme(storage) {
  try {
    const value = storage?.getItem(THEME_KEY);
    return PREFERENCES.includes(value) ? value : 'system';
  } catch {
    return 'system';
  }
}

export function resolveTheme(preference, systemIsDark) {
  if (preference === 'system') return systemIsDark ? 'dark' : 'light';
  return preference;
}

export function applyTheme(resolved, doc = document) {
  const dark = resolved === 'dark';
  for (const element of [doc.documentElement, doc.body]) {
    if (element) element.classList.toggle('dark', dark);
  }
  doc.documentElement.style.colorScheme = dark ? 'dark' : 'light';
}

// The theme preference of this window: read from local storage, applied at
// once, and re-applied on a change of the system scheme while it is "system".
export function createThemeStore(win = window) {
  const storage = win.localStorage;
  const media = typeof win.matchMedia === 'function' ? win.matchMedia(DARK_QUERY) : null;
  const store = writable(readStoredTheme(storage));
  let preference;
  store.subscribe((value) => (preference = value));

  const getResolved = () => resolveTheme(preference, Boolean(media?.matches));
  const onSystemChange = () => {
    if (preference === 'system') applyTheme(getResolved(), win.document);
  };
  media?.addEventListener?.('change', onSystemChange);
  applyTheme(getResolved(), win.document);

  function setTheme(next) {
    store.set(next);
    try {
      storage?.setItem(THEME_KEY, next);
    } catch {
      // A storage that refuses writes still leaves the choice applied here.
    }
    applyTheme(getResolved(), win.document);
  }

  return {
    subscribe: store.subscribe,
    setTheme,
    toggle: () => setTheme(getResolved() === 'light' ? 'dark' : 'light'),
    getResolved,
    destroy: () => media?.removeEventListener?.('change', onSystemChange),
  };
}

export const themeStore = createThemeStore();
