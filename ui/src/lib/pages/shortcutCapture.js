// Turns a key press on the shortcut button into the shortcut text the
// backend stores: modifiers first in a fixed order, then exactly one key,
// joined by "+" ("Control+Shift+K").

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'Command']);
const FUNCTION_KEY = /^F\d+$/;

// Answers what the capture does with the key:
//   {action: 'cancel'}  Escape: capture ends, nothing is saved;
//   {action: 'wait'}    a modifier alone: wait for the next key;
//   {action: 'refuse'}  no modifier, no function key, no Fn: capture goes on;
//   {action: 'save', shortcut}.
// `event` carries the layout's key value (`key`) and the modifier flags;
// `fnDown` tells whether the Fn key is held.
export function captureKey(event, fnDown = false) {
  const { key } = event;
  if (key === 'Escape') return { action: 'cancel' };
  if (MODIFIER_KEYS.has(key)) return { action: 'wait' };
  const functionKey = FUNCTION_KEY.test(key);
  const modifierHeld = event.ctrlKey || event.shiftKey || event.altKey || event.metaKey;
  if (!modifierHeld && !functionKey && !fnDown) return { action: 'refuse' };

  const parts = [];
  if (fnDown) parts.push('Fn');
  if (event.ctrlKey) parts.push('Control');
  if (event.shiftKey) parts.push('Shift');
  if (event.altKey) parts.push('Alt');
  if (event.metaKey) parts.push('Command');
  parts.push(keyPart(key, functionKey));
  return { action: 'save', shortcut: parts.join('+') };
}

function keyPart(key, functionKey) {
  if (key === ' ') return 'Space';
  if (functionKey || Array.from(key).length === 1) return key.toUpperCase();
  return key;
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
