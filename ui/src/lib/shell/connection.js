import { writable } from 'svelte/store';

export const MAX_RECONNECT_ATTEMPTS = 5;
export const RECONNECT_BASE_DELAY_MS = 1000;

// Keeps the link to the speech service up while signed in: connects on demand
// and, after a lost link, retries after 1, 2, 4, 8 and 16 s. A failed attempt
// is counted both from the backend's "disconnected" event and from the
// rejected connect call while reconnecting; several timers may be pending.
export function createConnection({
  invoke,
  isLoggedIn,
  showToast,
  logError,
  translateNow,
  timers = { setTimeout: (...a) => setTimeout(...a), clearTimeout: (id) => clearTimeout(id) },
}) {
  const state = writable({ connected: false, connecting: false, reconnecting: false });
  let connected = false;
  let connecting = false;
  let reconnecting = false;
  let attempts = 0;
  let timer = null;
  const publish = () => state.set({ connected, connecting, reconnecting });

  function applyConnectionState(status) {
    connected = status?.state === 'connected';
    connecting = status?.state === 'connecting';
    reconnecting = status?.state === 'reconnecting';
    if (connected) attempts = 0;
    if (reconnecting && status.attempt != null) attempts = status.attempt;
    if (status?.state === 'failed' && status.message) showToast(status.message, 'error', 4000);
    publish();
  }

  function scheduleReconnect() {
    if (attempts >= MAX_RECONNECT_ATTEMPTS || !isLoggedIn()) {
      reconnecting = false;
      publish();
      return;
    }
    reconnecting = true;
    attempts += 1;
    publish();
    timer = timers.setTimeout(ensureConnected, RECONNECT_BASE_DELAY_MS * 2 ** (attempts - 1));
  }

  async function ensureConnected() {
    if (connected || connecting) return;
    connecting = true;
    publish();
    try {
      await invoke('connect_to_server');
      connected = true;
      reconnecting = false;
      attempts = 0;
    } catch (error) {
      logError('App', 'Failed to connect', error);
      connected = false;
      if (reconnecting && attempts < MAX_RECONNECT_ATTEMPTS) {
        scheduleReconnect();
      } else if (reconnecting) {
        showToast(translateNow('app.reconnectExhausted'), 'error', 4000);
        reconnecting = false;
      }
    } finally {
      connecting = false;
      publish();
    }
  }

  return {
    state: { subscribe: state.subscribe },
    attempts: () => attempts,
    applyConnectionState,
    ensureConnected,
    scheduleReconnect,
    // The `connection-state-changed` event.
    onStateChanged(status) {
      applyConnectionState(status);
      if (status?.state === 'disconnected' && isLoggedIn()) scheduleReconnect();
    },
    onLogin() {
      attempts = 0;
    },
    onLogout() {
      connected = false;
      reconnecting = false;
      attempts = 0;
      this.cancel();
      publish();
    },
    // A sign-out the user asked for: the link is gone; the rest follows from
    // the backend's own auth and connection events.
    markDisconnected() {
      connected = false;
      publish();
    },
    cancel() {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
