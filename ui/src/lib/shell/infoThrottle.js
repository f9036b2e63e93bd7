export const INFO_TOAST_INTERVAL_MS = 1000;

// Lets an info toast through at most once per interval; one that comes too
// soon is dropped, not delayed.
export function createInfoThrottle(now = () => Date.now(), interval = INFO_TOAST_INTERVAL_MS) {
  let lastShownAt = 0;
  return () => {
    const at = now();
    if (at - lastShownAt < interval) return false;
    lastShownAt = at;
    return true;
  };
}
