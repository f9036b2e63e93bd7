import { derived, get, writable } from 'svelte/store';
import { invoke } from '../bridge.js';
import zh from './texts/zh.js';
import en from './texts/en.js';
import ja from './texts/ja.js';

export const uiTexts = { zh, en, ja };

// The language setting as the user chose it: "system", "zh", "en" or "ja".
export const uiLanguageSetting = writable('system');
// The language in use; English shows until the first resolution ends.
export const uiLanguage = writable('en');

function lookup(language, key) {
  let node = Object.prototype.hasOwnProperty.call(uiTexts, language) ? uiTexts[language] : undefined;
  for (const segment of key.split('.')) {
    if (node === undefined || node === null || typeof node === 'string') return undefined;
    node = Object.prototype.hasOwnProperty.call(node, segment) ? node[segment] : undefined;
  }
  return typeof node === 'string' ? node : undefined;
}

// Never fails: a missing text falls back to English, then to the key itself.
// Parameter values go in literally; a function replacement keeps "$&" and the
// like from being read as replacement patterns.
export function translate(language, key, parameters) {
  let text = lookup(language, key) ?? lookup('en', key) ?? key;
  if (!parameters) return text;
  for (const [name, value] of Object.entries(parameters)) {
    const valueText = String(value);
    text = text.replaceAll(`{${name}}`, () => valueText);
  }
  return text;
}

export const translator = derived(uiLanguage, (language) => (key, parameters) =>
  translate(language, key, parameters),
);

// For texts produced once (toasts, store messages): they keep the language
// of the moment they were made.
export function translateNow(key, parameters) {
  return translate(get(uiLanguage), key, parameters);
}

export function normalizeLanguage(tag) {
  const lower = String(tag ?? '').toLowerCase();
  if (lower.startsWith('ja')) return 'ja';
  if (lower.startsWith('zh')) return 'zh';
  return 'en';
}

export async function detectSystemLanguage() {
  try {
    const locale = await invoke('plugin:os|locale');
    return locale == null ? 'en' : normalizeLanguage(locale);
  } catch {
    // The os plugin is not granted to pages; the web view's language decides.
    return normalizeLanguage(typeof navigator === 'undefined' ? '' : navigator.language);
  }
}

// The document says which language it is in, so that text is drawn with that
// language's glyphs (the same CJK character differs between Chinese and
// Japanese fonts). The file's own "zh" stands until the language is known.
function markDocumentLanguage(language) {
  if (typeof document !== 'undefined' && document.documentElement) document.documentElement.lang = language;
}

export async function setUiLanguage(setting = 'system') {
  uiLanguageSetting.set(setting);
  const language = setting === 'system' ? await detectSystemLanguage() : setting;
  uiLanguage.set(language);
  markDocumentLanguage(language);
}
