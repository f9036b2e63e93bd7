// Turns a key press on the shortcut button into the shortcut text the
// backend stores: modifiers first in a fixed order, then exactly one key,
// joined by "+" ("Control+Shift+K"). Every key it lets through is one the
// backend's shortcut parser and the global grab accept.

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'Command', 'Super', 'OS', 'Hyper']);
// The logo key. WebKitGTK reports it as "Super" (code "OSLeft") and sets no
// modifier flag for it, neither on its own press nor on the keys pressed
// while it is held, so the page follows its press and release itself.
const SUPER_KEYS = new Set(['Super', 'Meta', 'OS', 'Hyper']);
const SUPER_CODES = new Set(['OSLeft', 'OSRight', 'MetaLeft', 'MetaRight']);
const FUNCTION_KEY = /^F([1-9]|1\d|2[0-4])$/;
// The keys with a name that the backend can register, by their name in the
// page's key events (also their name in the shortcut text).
const NAMED_KEYS = new Set([
  'Enter',
  'Tab',
  'Backspace',
  'Delete',
  'Insert',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
]);

export function isSuperKey(event) {
  return SUPER_KEYS.has(event.key) || SUPER_CODES.has(event.code);
}

// The key's name in the shortcut text, or null when the backend cannot
// register it: "+" (the text's own separator), keys of the numeric keypad
// (the grab would take the main keyboard's key of the same character),
// control characters, and keys it has no name for (PrintScreen, AltGraph,
// CapsLock, dead keys, media keys).
function keyName(event) {
  const { key, code = '' } = event;
  // Without NumLock the keypad gives named keys ("End" for 1), with it
  // characters; either way the grab would take the main keyboard's key.
  if (code.startsWith('Numpad')) return null;
  if (key === ' ') return 'Space';
  if (FUNCTION_KEY.test(key) || NAMED_KEYS.has(key)) return key;
  const chars = Array.from(key ?? '');
  if (chars.length === 1) {
    const point = chars[0].codePointAt(0);
    if (key === '+' || point < 0x20 || (point >= 0x7f && point < 0xa0)) return null;
    return key.toUpperCase();
  }
  // Shift+Tab comes as "Unidentified" (the layout's left tab); its code
  // still names the key.
  if (code === 'Tab') return 'Tab';
  return null;
}

// Answers what the capture does with the key:
//   {action: 'cancel'}       Escape: capture ends, nothing is saved;
//   {action: 'wait'}         a modifier alone: wait for the next key;
//   {action: 'unsupported'}  a key the backend cannot register: capture goes on;
//   {action: 'refuse'}       no modifier, no function key, no Fn: capture goes on;
//   {action: 'save', shortcut}.
// `event` carries the layout's key value (`key`), the key's `code` and the
// modifier flags; `fnDown` tells whether the Fn key is held, `superDown`
// whether the logo key is (it counts as Meta and is written "Command").
export function captureKey(event, fnDown = false, superDown = false) {
  const { key } = event;
  if (key === 'Escape') return { action: 'cancel' };
  if (MODIFIER_KEYS.has(key) || isSuperKey(event)) return { action: 'wait' };
  const name = keyName(event);
  if (name === null) return { action: 'unsupported' };
  const command = event.metaKey || superDown;
  const modifierHeld = event.ctrlKey || event.shiftKey || event.altKey || command;
  if (!modifierHeld && !FUNCTION_KEY.test(name) && !fnDown) return { action: 'refuse' };

  const parts = [];
  if (fnDown) parts.push('Fn');
  if (event.ctrlKey) parts.push('Control');
  if (event.shiftKey) parts.push('Shift');
  if (event.altKey) parts.push('Alt');
  if (command) parts.push('Command');
  parts.push(name);
  return { action: 'save', shortcut: parts.join('+') };
}

// The shortcut as the button shows it; `notSet` for no shortcut.
export function shortcutDisplay(shortcut, notSet) {
  if (!shortcut) return notSet;
  return shortcut
    .replace('Command', '⌘')
    .replace('Shift', '⇧')
    .replace('Control', 'Ctrl')
    .replace('Alt', '⌥')
    .replace('Super', '❖')
    .replaceAll('+', ' + ');
}

export function defaultShortcut(isMac) {
  return isMac ? 'Fn' : 'Control+Space';
}
