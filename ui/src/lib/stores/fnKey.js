import { writable } from 'svelte/store';
import { invoke, listen } from '../bridge.js';

export const fnKeyState = writable('released');
export const fnKeyAvailable = writable(false);
export const fnKeyMonitoring = writable(false);

let unlistenState = null;

function dropListener() {
  if (unlistenState) {
    const unlisten = unlistenState;
    unlistenState = null;
    return unlisten();
  }
  return undefined;
}

export async function initFnKeyMonitoring() {
  try {
    await dropListener();
    const available = await invoke('is_fn_key_available');
    fnKeyAvailable.set(available);
    if (!available) {
      console.log('[FnKey] Fn key monitoring not available on this platform');
      return;
    }
    unlistenState = await listen('fn-key-state', (event) => {
      fnKeyState.set(event.payload);
      console.log('[FnKey] State changed to:', event.payload);
    });
    await invoke('start_fn_key_monitor');
    fnKeyMonitoring.set(true);
    const pressed = await invoke('get_fn_key_state');
    fnKeyState.set(pressed === true ? 'pressed' : 'released');
    console.log('[FnKey] Monitoring initialized');
  } catch (error) {
    console.error('[FnKey] Failed to initialize monitoring:', error);
    fnKeyAvailable.set(false);
    fnKeyMonitoring.set(false);
  }
}

export async function stopFnKeyMonitoring() {
  try {
    await dropListener();
    await invoke('stop_fn_key_monitor');
    fnKeyMonitoring.set(false);
    console.log('[FnKey] Monitoring stopped');
  } catch (error) {
    console.error('[FnKey] Failed to stop monitoring:', error);
  }
}
