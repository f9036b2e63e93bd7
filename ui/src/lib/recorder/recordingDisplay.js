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

// What one backend recording state means for the display. The status line is
// a text key (translated where it is shown, so it follows a language change)
// or, in the error state, the backend's message as it came.
export function displayForState(status) {
  const entry = STATES[status?.state] ?? IDLE;
  const statusMessage = entry.panelState === 'error' ? status?.message || RECORDING_ERROR_TEXT : null;
  return { ...entry, statusMessage };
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
    setResponse: (text) => update({ responseText: text == null ? '' : String(text) }),
    destroy() {
      stopBars();
      stopTimer();
    },
  };
}
