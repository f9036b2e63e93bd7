import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  RESTING_BARS,
  barHeightsAt,
  formatElapsed,
  formatShortcut,
  roundedMinutes,
} from '../src/lib/recorder/format.js';
import { createRecordingDisplay, displayForState } from '../src/lib/recorder/recordingDisplay.js';
import { permissionsPass } from '../src/lib/shell/permissions.js';

describe('recorder texts and figures', () => {
  it.each([
    ['', 'Linux x86_64', 'Ctrl+Space'],
    ['', 'MacIntel', '⌘⇧Space'],
    ['Control+Space', 'Linux x86_64', 'Ctrl + Space'],
    ['Control+Shift+Space', 'Linux x86_64', 'Ctrl + ⇧ + Space'],
    ['Command+Alt+Super+K', 'MacIntel', '⌘ + ⌥ + ❖ + K'],
    ['Fn', 'Linux x86_64', 'Fn'],
    // Only whole words become symbols.
    ['ShiftLock+AltGr', 'Linux x86_64', 'ShiftLock + AltGr'],
  ])('shortcut %j on %s reads %j', (shortcut, platform, expected) => {
    expect(formatShortcut(shortcut, platform)).toBe(expected);
  });

  it.each([
    [0, '0:00'],
    [59, '0:59'],
    [60, '1:00'],
    [65, '1:05'],
    [600, '10:00'],
    [3725, '62:05'],
  ])('%i s elapsed reads %s', (seconds, expected) => {
    expect(formatElapsed(seconds)).toBe(expected);
  });

  it.each([
    [0, 0],
    [29, 0],
    [30, 1],
    [89, 1],
    [90, 2],
    [-120, 0],
    [null, 0],
    [5400, 90],
  ])('%s s round to %i min', (seconds, minutes) => {
    expect(roundedMinutes(seconds)).toBe(minutes);
  });

  it('keeps every bar between 0.1 and 0.7 of the full height', () => {
    for (const r of [0, 0.5, 0.999999]) {
      for (let phase = 0; phase < 2 * Math.PI; phase += 0.05) {
        for (const height of barHeightsAt(phase, () => r)) {
          expect(height).toBeGreaterThanOrEqual(0.1);
          expect(height).toBeLessThanOrEqual(0.7);
        }
      }
    }
    // The formula's extremes: a sine of -1 with r = 0 is clamped up to 0.1.
    expect(Math.min(...barHeightsAt(-Math.PI / 2, () => 0))).toBe(0.1);
  });

  it.each([
    [{ microphone: true, accessibility: true, input_monitoring: false }, true, false, true],
    [{ microphone: true, accessibility: true, input_monitoring: false }, true, true, false],
    [{ microphone: true, accessibility: true, input_monitoring: true }, false, false, false],
    [{ microphone: true, accessibility: false, input_monitoring: true }, true, false, false],
    [null, true, false, false],
  ])('permissions %o with the probe %s and Fn-only %s pass: %s', (answer, probe, fnOnly, passes) => {
    expect(permissionsPass(answer, probe, fnOnly)).toBe(passes);
  });
});

describe('recording display', () => {
  let frames;
  let display;
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    frames = [];
    display = createRecordingDisplay({
      requestFrame: (fn) => frames.push(fn),
      cancelFrame: (id) => (frames[id - 1] = null),
      random: () => 0.5,
    });
  });
  afterEach(() => {
    display.destroy();
    vi.useRealTimers();
  });
  const runFrame = () => {
    const next = frames.at(-1);
    frames[frames.length - 1] = null;
    next?.();
  };

  it.each([
    [{ state: 'starting' }, 'recording', 'app.recordingNow', null],
    [{ state: 'recording' }, 'recording', 'app.recordingNow', null],
    [{ state: 'stopping' }, 'stopping', 'app.stopping', null],
    [{ state: 'processing' }, 'processing', 'app.processing', null],
    [{ state: 'error', message: 'microphone lost' }, 'error', null, 'microphone lost'],
    [{ state: 'error' }, 'error', null, 'Recording error'],
    // The recorder's failure arrives as a code and is shown as a text.
    [{ state: 'error', message: 'failed_to_start_recording' }, 'error', 'app.recordingStartFailed', null],
    [{ state: 'idle' }, 'idle', 'app.pressShortcut', null],
    [{ state: 'completed' }, 'idle', 'app.pressShortcut', null],
    [null, 'idle', 'app.pressShortcut', null],
  ])('%o shows %s', (status, panelState, statusKey, statusMessage) => {
    expect(displayForState(status)).toMatchObject({ panelState, statusKey, statusMessage });
  });

  it('starts the timer once from "starting" through "recording" and keeps the figure after the stop', () => {
    display.setResponse('old text');
    display.apply({ state: 'starting' });
    expect(get(display).responseText).toBe('');
    vi.advanceTimersByTime(2500);
    display.apply({ state: 'recording' });
    vi.advanceTimersByTime(56500);
    expect(get(display).elapsedSeconds).toBe(59);
    vi.advanceTimersByTime(1000);
    expect(get(display).elapsedSeconds).toBe(60);
    display.apply({ state: 'processing' });
    vi.advanceTimersByTime(5000);
    expect(get(display).elapsedSeconds).toBe(60);
    display.setResponse('final');
    display.apply({ state: 'idle' });
    expect(get(display).responseText).toBe('final');
    display.apply({ state: 'recording' });
    expect(get(display).elapsedSeconds).toBe(0);
  });

  it('moves the bars once per frame while recording and rests them after', () => {
    display.apply({ state: 'recording' });
    const first = get(display).barHeights;
    expect(first).not.toEqual(RESTING_BARS);
    runFrame();
    expect(get(display).barHeights).not.toEqual(first);
    // A second "recording" does not start a second loop.
    display.apply({ state: 'recording' });
    expect(frames.filter(Boolean)).toHaveLength(1);
    display.apply({ state: 'stopping' });
    expect(frames.filter(Boolean)).toHaveLength(0);
    expect(get(display).barHeights).toEqual(RESTING_BARS);
  });
});
