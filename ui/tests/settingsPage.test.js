import { describe, expect, it } from 'vitest';
import { captureKey, defaultShortcut, shortcutDisplay } from '../src/pages/shortcutCapture.js';
import { chooseProviders, modelChoice } from '../src/pages/settings.js';

const press = (key, modifiers = {}) => ({ key, code: '', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...modifiers });

describe('shortcut capture', () => {
  it.each([
    ['Ctrl+a', press('a', { ctrlKey: true }), false, { action: 'save', shortcut: 'Control+A' }],
    ['Alt+Space', press(' ', { altKey: true }), false, { action: 'save', shortcut: 'Alt+Space' }],
    ['F5 alone', press('F5'), false, { action: 'save', shortcut: 'F5' }],
    ['Ctrl+Shift+F12', press('F12', { ctrlKey: true, shiftKey: true }), false, { action: 'save', shortcut: 'Control+Shift+F12' }],
    ['Shift+1 on a US layout', press('!', { shiftKey: true }), false, { action: 'save', shortcut: 'Shift+!' }],
    ['all modifiers in order', press('k', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }), true, { action: 'save', shortcut: 'Fn+Control+Shift+Alt+Command+K' }],
    ['a named key stays as reported', press('ArrowUp', { ctrlKey: true }), false, { action: 'save', shortcut: 'Control+ArrowUp' }],
    ['Fn with a letter', press('x'), true, { action: 'save', shortcut: 'Fn+X' }],
    ['a layout letter is upper-cased', press('é', { altKey: true }), false, { action: 'save', shortcut: 'Alt+É' }],
    ['a lone letter', press('a'), false, { action: 'refuse' }],
    ['a lone digit', press('7'), false, { action: 'refuse' }],
    ['Enter alone', press('Enter'), false, { action: 'refuse' }],
    ['"F" alone is no function key', press('F', { shiftKey: false }), false, { action: 'refuse' }],
    ['Shift alone', press('Shift', { shiftKey: true }), false, { action: 'wait' }],
    ['Control alone', press('Control', { ctrlKey: true }), false, { action: 'wait' }],
    ['Meta alone', press('Meta', { metaKey: true }), false, { action: 'wait' }],
    ['Escape', press('Escape'), false, { action: 'cancel' }],
    ['Escape with a modifier still cancels', press('Escape', { ctrlKey: true }), false, { action: 'cancel' }],
  ])('%s', (_name, event, fnDown, expected) => {
    expect(captureKey(event, fnDown)).toEqual(expected);
  });

  // The key events as WebKitGTK gives them; the logo key sets no flag, so
  // the third argument says whether the page saw it go down.
  it.each([
    ['Super alone', press('Super', { code: 'OSLeft' }), false, { action: 'wait' }],
    ['Control, then Super', press('Super', { code: 'OSLeft', ctrlKey: true }), true, { action: 'wait' }],
    ['Super held with Control+K', press('k', { code: 'KeyK', ctrlKey: true }), true, { action: 'save', shortcut: 'Control+Command+K' }],
    ['Super held with F5', press('F5', { code: 'F5' }), true, { action: 'save', shortcut: 'Command+F5' }],
    ['Super held with a letter', press('k', { code: 'KeyK' }), true, { action: 'save', shortcut: 'Command+K' }],
    ['Control+Shift+Tab', press('Unidentified', { code: 'Tab', ctrlKey: true, shiftKey: true }), false, { action: 'save', shortcut: 'Control+Shift+Tab' }],
    ['Control+Shift+=', press('+', { code: 'Equal', ctrlKey: true, shiftKey: true }), false, { action: 'unsupported' }],
    ['numpad +', press('+', { code: 'NumpadAdd', ctrlKey: true }), false, { action: 'unsupported' }],
    ['numpad 1', press('1', { code: 'Numpad1', ctrlKey: true }), false, { action: 'unsupported' }],
    ['numpad 1 without NumLock', press('End', { code: 'Numpad1', ctrlKey: true }), false, { action: 'unsupported' }],
    ['numpad Enter', press('Enter', { code: 'NumpadEnter', ctrlKey: true }), false, { action: 'unsupported' }],
    ['AltGr as WebKitGTK names it', press('AltGraph', { code: 'Unidentified', ctrlKey: true }), false, { action: 'unsupported' }],
    ['Control+AltGr', press('AltGraph', { code: 'AltRight', ctrlKey: true }), false, { action: 'unsupported' }],
    ['Control+Print', press('PrintScreen', { code: 'PrintScreen', ctrlKey: true }), false, { action: 'unsupported' }],
    ['a dead key', press('Dead', { code: 'Quote', ctrlKey: true }), false, { action: 'unsupported' }],
    ['CapsLock', press('CapsLock', { code: 'CapsLock', ctrlKey: true }), false, { action: 'unsupported' }],
    ['F25 is no key of the backend', press('F25', { code: 'F25' }), false, { action: 'unsupported' }],
    ['an unidentified key alone', press('Unidentified', { code: '' }), false, { action: 'unsupported' }],
  ])('%s (WebKitGTK)', (_name, event, superDown, expected) => {
    expect(captureKey(event, false, superDown)).toEqual(expected);
  });

  it.each([
    ['Control+Space', 'Ctrl + Space'],
    ['Control+Shift+K', 'Ctrl + ⇧ + K'],
    ['Command+Shift+Space', '⌘ + ⇧ + Space'],
    ['Alt+Super+A', '⌥ + ❖ + A'],
    ['Fn', 'Fn'],
    ['Shift+!', '⇧ + !'],
    ['', 'Not set'],
  ])('%j shows %s', (shortcut, shown) => {
    expect(shortcutDisplay(shortcut, 'Not set')).toBe(shown);
  });

  it('restores Control+Space, or Fn on a Mac', () => {
    expect([defaultShortcut(false), defaultShortcut(true)]).toEqual(['Control+Space', 'Fn']);
  });
});

const MODELS = {
  tier: 'pro',
  ai_providers: ['openai', 'claude', 'none'],
  ai_models: { openai: ['gpt-a', 'gpt-b'], claude: ['c-1'], none: [] },
  default_ai_provider: 'openai',
  default_ai_model: 'gpt-b',
  asr_providers: ['asr-x', 'asr-y'],
  default_asr_provider: 'asr-x',
  features: [],
};
const EMPTY = { aiProvider: '', aiModel: '', asrProvider: '' };

describe('provider and model choice', () => {
  it.each([
    ['the service defaults, never its default model', null, {}, { aiProvider: 'openai', aiModel: '', asrProvider: 'asr-x' }],
    [
      'preferences over defaults',
      { preferred_ai_provider: 'claude', preferred_ai_model: 'c-1', preferred_asr_provider: null },
      {},
      { aiProvider: 'claude', aiModel: 'c-1', asrProvider: 'asr-x' },
    ],
    [
      'local settings over preferences',
      { preferred_ai_provider: 'claude', preferred_ai_model: 'c-1', preferred_asr_provider: 'asr-y' },
      { preferred_ai_provider: 'openai', preferred_ai_model: '', preferred_asr_provider: 'asr-x' },
      { aiProvider: 'openai', aiModel: 'c-1', asrProvider: 'asr-x' },
    ],
  ])('%s', (_name, preferences, settings, expected) => {
    expect(chooseProviders(EMPTY, MODELS, preferences, settings)).toEqual(expected);
  });

  it.each([
    ['a model of the list stays', 'openai', 'gpt-b', 'gpt-b', ['gpt-a', 'gpt-b']],
    ['a foreign model moves to the first', 'claude', 'gpt-b', 'c-1', ['c-1']],
    ['no model yet takes the first', 'openai', '', 'gpt-a', ['gpt-a', 'gpt-b']],
    ['a provider without models keeps the old name', 'none', 'gpt-b', 'gpt-b', []],
    ['an unknown provider keeps it too', 'other', 'gpt-b', 'gpt-b', []],
    ['no provider', '', 'gpt-b', 'gpt-b', []],
  ])('%s', (_name, provider, model, expectedModel, names) => {
    const choice = modelChoice(MODELS, provider, model);
    expect(choice.aiModel).toBe(expectedModel);
    expect(choice.modelOptions.map((option) => option.value)).toEqual(names);
  });
});
