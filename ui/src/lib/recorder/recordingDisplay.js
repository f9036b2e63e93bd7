import { writable } from 'svelte/store';
import { PHASE_STEP, RESTING_BARS, barHeightsAt } from './format.js';

const STATES = {
  recording: { panelState: 'recording', statusKey: 'app.recordingNow', timer: 'start' },
  starting: { panelState: 'recording', statusKey: 'app.recordingNow', timer: 'start' },
  stopping: { panelState: 'stopping', statusKey: 'app.stopping', timer: 'stop' },
  processing: { panelState: 'processing', statusKey: 'app.processing', timer: 'stop' },
  error: { panelState: 'error', statusKey: null, timer: 'stop' },
};
const IDLE = { panelState: 'idle', statusKey: 'app.pressShortcut', timer: 'stop' };

export const RECORDING_ERROR_TEXT = 'Recording error';
// The one error message of a session that is a code, not a sentence: the
// recorder could not be opened (no microphone, no sound server); the reason
// itself is in the log.
const ERROR_CODE_KEYS = { failed_to_start_recording: 'app.recordingStartFailed' };

// What one backend recording state means for the display. The status line is
// a text key (translated where it is shown, so it follows a language change)
// or, in the error state, the backend's message as it came.
export function displayForState(status) {
  const entry = STATES[status?.state] ?? IDLE;
  if (entry.panelState !== 'error') return { ...entry, statusMessage: null };
  const message = status?.message;
  if (typeof message === 'string' && Object.hasOwn(ERROR_CODE_KEYS, message)) {
    return { ...entry, statusKey: ERROR_CODE_KEYS[message], statusMessage: null };
  }
  return { ...entry, statusMessage: message || RECORDING_ERROR_TEXT };
}

const defaultClock = {
  now: () => Date.now(),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  random: () => Math.random(),
};

// The recording display of one window: panel state, status line, latest text,
// elapsed seconds and level bars. It follows the backend's recording state
// only; the timer runs from "starting" or "recording" until any other state,
// the bars move once per displayed frame while recording.
export function createRecordingDisplay(clock = {}) {
  const c = { ...defaultClock, ...clock };
  const initial = {
    panelState: 'idle',
    statusKey: null,
    statusMessage: null,
    responseText: '',
    elapsedSeconds: 0,
    barHeights: [...RESTING_BARS],
  };
  const store = writable(initial);
  let current = initial;
  let timer = null;
  let startedAt = 0;
  let frame = null;
  let phase = 0;
  // Whether the AI result has started to arrive: its first piece replaces the
  // transcript, the later ones extend it.
  let streaming = false;
  const update = (fields) => {
    current = { ...current, ...fields };
    store.set(current);
  };

  function startTimer() {
    if (timer !== null) return;
    startedAt = c.now();
    update({ elapsedSeconds: 0 });
    timer = c.setInterval(() => update({ elapsedSeconds: Math.floor((c.now() - startedAt) / 1000) }), 1000);
  }

  function stopTimer() {
    if (timer !== null) c.clearInterval(timer);
    timer = null;
  }

  function step() {
    frame = null;
    phase += PHASE_STEP;
    update({ barHeights: barHeightsAt(phase, c.random) });
    if (current.panelState === 'recording') frame = c.requestFrame(step);
  }

  function stopBars() {
    if (frame !== null) c.cancelFrame(frame);
    frame = null;
  }

  function apply(status) {
    const next = displayForState(status);
    const changed = next.panelState !== current.panelState;
    if (next.panelState === 'recording') streaming = false;
    update({
      panelState: next.panelState,
      statusKey: next.statusKey,
      statusMessage: next.statusMessage,
      ...(next.panelState === 'recording' ? { responseText: '' } : {}),
    });
    if (next.timer === 'start') startTimer();
    else stopTimer();
    if (!changed) return;
    if (next.panelState === 'recording') {
      phase = 0;
      stopBars();
      step();
    } else {
      stopBars();
      update({ barHeights: [...RESTING_BARS] });
    }
  }

  return {
    subscribe: store.subscribe,
    apply,
    // The hint shown before the first recording state arrives.
    showIdleHint: () => update({ statusKey: IDLE.statusKey, statusMessage: null }),
    // A whole text: the transcript, or the final AI result.
    setResponse(text) {
      streaming = false;
      update({ responseText: text == null ? '' : String(text) });
    },
    // The next piece of the AI result.
    extendResponse(piece) {
      const text = piece == null ? '' : String(piece);
      update({ responseText: streaming ? current.responseText + text : text });
      streaming = true;
    },
    destroy() {
      stopBars();
      stopTimer();
    },
  };
}
