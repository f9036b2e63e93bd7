// Which operating system the page runs on. The backend names it in the
// object it injects; where that cannot be read, the web view's own platform
// name decides whether this is a Mac.
const MAC_NAMES = /Mac|iPod|iPhone|iPad/;

export function osPlatform(win = window) {
  const platform = win.__ORVANE_IPC__?.platform;
  if (typeof platform !== 'string') throw new Error('the backend did not name its platform');
  return platform;
}

export function browserPlatform(nav = globalThis.navigator) {
  return nav?.userAgentData?.platform || nav?.platform || '';
}

// `onFallback` hears the reason when the web view's name had to be used.
export function detectMac({ readPlatform = osPlatform, nav = globalThis.navigator, onFallback } = {}) {
  try {
    return readPlatform() === 'macos';
  } catch (error) {
    onFallback?.(error);
    return MAC_NAMES.test(browserPlatform(nav));
  }
}
