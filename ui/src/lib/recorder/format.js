// Texts and figures of the recorder display shared by the floating panel and
// the home and main pages.

const SYMBOLS = [
  [/\bCommand\b/g, '⌘'],
  [/\bShift\b/g, '⇧'],
  [/\bControl\b/g, 'Ctrl'],
  [/\bAlt\b/g, '⌥'],
  [/\bSuper\b/g, '❖'],
];

// The shortcut as the hint shows it: "Control+Space" reads "Ctrl + Space".
// Without a shortcut the hint names the platform's usual default.
export function formatShortcut(shortcut, platform = '') {
  if (!shortcut) return String(platform).toUpperCase().includes('MAC') ? '⌘⇧Space' : 'Ctrl+Space';
  let text = shortcut;
  for (const [word, symbol] of SYMBOLS) text = text.replace(word, symbol);
  return text.replaceAll('+', ' + ');
}

// Minutes without padding, seconds with two digits: 65 gives "1:05".
export function formatElapsed(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// Seconds as whole minutes, half a minute counting up, never below 0.
export function roundedMinutes(seconds) {
  const value = Number(seconds);
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.floor(value / 60 + 0.5);
}

export const RESTING_BARS = Object.freeze([0.3, 0.5, 0.7, 0.9, 0.7, 0.5, 0.3]);
export const BAR_COUNT = RESTING_BARS.length;
export const PHASE_STEP = 0.15;

// One frame of the level bars at the given phase; `random` answers [0, 1).
export function barHeightsAt(phase, random = Math.random) {
  const heights = [];
  for (let i = 0; i < BAR_COUNT; i += 1) {
    const height = 0.2 + 0.3 * Math.sin(phase + 0.8 * i) + random() * 0.2;
    heights.push(Math.min(1, Math.max(0.1, height)));
  }
  return heights;
}
