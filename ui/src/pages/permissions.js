// Whether the permission guide counts everything required as granted.
// Accessibility counts on every platform, even where its row is not shown.
export function permissionsGranted({ microphone, accessibility, inputMonitoring }, requiresInputMonitoring) {
  return Boolean(microphone && accessibility && (!requiresInputMonitoring || inputMonitoring));
}

// A poll of at most `maxChecks` checks, `intervalMs` apart. Starting it again
// stops the running one and counts afresh.
export function createPermissionPoll(check, { intervalMs = 2000, maxChecks = 15, timers = globalThis } = {}) {
  let handle = null;
  let count = 0;
  const stop = () => {
    if (handle !== null) timers.clearInterval(handle);
    handle = null;
  };
  return {
    start() {
      stop();
      count = 0;
      handle = timers.setInterval(() => {
        count += 1;
        if (count > maxChecks) stop();
        else check();
      }, intervalMs);
    },
    stop,
    running: () => handle !== null,
  };
}
