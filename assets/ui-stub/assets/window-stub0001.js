// Loaded on demand, like the window module of the full interface.
export function describe(line) {
  line('platform: ' + (window.__ORVANE_IPC__ ? window.__ORVANE_IPC__.platform : 'none'));
}
