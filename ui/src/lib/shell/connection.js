import { writable } from 'svelte/store';

export const MAX_RECONNECT_ATTEMPTS = 5;
export const RECONNECT_BASE_DELAY_MS = 1000;
// The `failed` message of a refused token refresh: a code, not a sentence.
// The `auth-changed` that follows it brings the toast the user sees.
const REFRESH_FAILED = 'token_refresh_failed';

// Keeps the link to the speech service up while signed in: connects on demand
// and, after a lost link, retries after 1, 2, 4, 8 and 16 s, then says once
// that it gave up.
//
// A failed attempt of the backend reaches a window twice: as the events
// "connecting", "failed" and "disconnected" (sent to both windows), and as
// the rejection of the `connect_to_server` call that started it (only in the
// window that called). Each window counts its own attempts only, on the
// rejection road; a "disconnected" starts a series of retries only when the
// window has no attempt of its own under way and no series running, so
// neither the same failure nor the other window's failures count twice. The
// event and the rejection may come in either order.
export function createConnection({
  invoke,
  isLoggedIn,
  showToast,
  logError,
  translateNow,
  timers = { setTimeout: (...a) => setTimeout(...a), clearTimeout: (id) => clearTimeout(id) },
}) {
  const state = writable({ connected: false, connecting: false, reconnecting: false });
  // The last state the backend reported.
  let reported = 'disconnected';
  // This window's own `connect_to_server` call is under way.
  let inFlight = false;
  // The backend reported a lost link during this window's own call.
  let sawDisconnect = false;
  // A series of retries runs: a timer is pending or its attempt under way.
  let retrying = false;
  let attempts = 0;
  let timer = null;
  // Bumped by a sign-out, so that the answer of an attempt made before it
  // schedules nothing.
  let epoch = 0;
  // One failure toast per attempt of the backend.
  let failureShown = false;

  const publish = () => {
    const connected = reported === 'connected';
    const connecting = !connected && (inFlight || reported === 'connecting');
    const reconnecting = !connected && !connecting && (retrying || reported === 'reconnecting');
    state.set({ connected, connecting, reconnecting });
  };

  function cancelTimer() {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }

  function applyConnectionState(status) {
    const next = status?.state;
    reported = ['connected', 'connecting', 'reconnecting', 'failed'].includes(next) ? next : 'disconnected';
    if (next === 'connecting') failureShown = false;
    if (next === 'connected') {
      // The link is up, whoever brought it up: no retry is needed.
      attempts = 0;
      retrying = false;
      cancelTimer();
    }
    // Once this window has a series of retries (running or used up), a
    // failure it hears outside its own call is the other window's attempt,
    // which that window shows.
    const mine = inFlight || (!retrying && attempts === 0);
    if (next === 'failed' && status.message && status.message !== REFRESH_FAILED && !failureShown && mine) {
      failureShown = true;
      showToast(status.message, 'error', 4000);
    }
    publish();
  }

  // Arms the next retry of the series, or ends the series when it is used up.
  function scheduleReconnect() {
    cancelTimer();
    if (!isLoggedIn()) {
      retrying = false;
      publish();
      return;
    }
    if (attempts >= MAX_RECONNECT_ATTEMPTS) {
      if (retrying) showToast(translateNow('app.reconnectExhausted'), 'error', 4000);
      retrying = false;
      publish();
      return;
    }
    retrying = true;
    attempts += 1;
    publish();
    timer = timers.setTimeout(() => {
      timer = null;
      ensureConnected();
    }, RECONNECT_BASE_DELAY_MS * 2 ** (attempts - 1));
  }

  async function ensureConnected() {
    if (reported === 'connected' || inFlight) return;
    const started = epoch;
    inFlight = true;
    sawDisconnect = false;
    failureShown = false;
    publish();
    try {
      await invoke('connect_to_server');
      if (started !== epoch) return;
      reported = 'connected';
      retrying = false;
      attempts = 0;
    } catch (error) {
      logError('App', 'Failed to connect', error);
      if (started !== epoch) return;
      // A call refused before the backend reported anything (no token) must
      // not leave "connecting" on show.
      if (reported === 'connecting') reported = 'disconnected';
      // A lost link is retried; a first attempt that failed without one (no
      // token, a refused refresh) is not.
      if (retrying || sawDisconnect) scheduleReconnect();
    } finally {
      if (started === epoch) {
        inFlight = false;
        sawDisconnect = false;
      }
      publish();
    }
  }

  return {
    state: { subscribe: state.subscribe },
    attempts: () => attempts,
    applyConnectionState,
    ensureConnected,
    // The `connection-state-changed` event.
    onStateChanged(status) {
      applyConnectionState(status);
      if (status?.state !== 'disconnected') return;
      if (inFlight) sawDisconnect = true;
      else if (!retrying && isLoggedIn()) scheduleReconnect();
    },
    onLogin() {
      attempts = 0;
    },
    // Signed out: every pending retry goes, and an attempt still under way
    // schedules nothing when it answers.
    onLogout() {
      epoch += 1;
      cancelTimer();
      reported = 'disconnected';
      inFlight = false;
      sawDisconnect = false;
      retrying = false;
      attempts = 0;
      publish();
    },
    // A sign-out the user asked for: the link is gone; the rest follows from
    // the backend's own auth and connection events.
    markDisconnected() {
      reported = 'disconnected';
      publish();
    },
    cancel: cancelTimer,
  };
}
