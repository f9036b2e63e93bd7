// The current window, loaded on demand by the application script.
import { invoke } from './bridge.js';

export function currentWindowLabel() {
  return window.__ORVANE_IPC__.label;
}

// Starts moving the current window with the pointer that is held down.
export function startDragging() {
  return invoke('plugin:window|start_dragging');
}
