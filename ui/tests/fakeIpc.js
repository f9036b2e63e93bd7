// A stand-in for the object the backend injects into every page: commands
// answer from a table of handlers (a thrown value becomes the rejection, as the
// backend's error value), and events can be sent to the registered listeners.
export function installFakeIpc({ label = 'settings', commands = {} } = {}) {
  const calls = [];
  const listeners = new Map();
  let nextEventId = 1;
  const ipc = {
    label,
    platform: 'linux',
    invoke(command, args = {}) {
      calls.push([command, args]);
      const handler = commands[command];
      if (!handler) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      const id = nextEventId++;
      listeners.set(id, { event, handler });
      calls.push(['plugin:event|listen', { event }]);
      return Promise.resolve(() => {
        listeners.delete(id);
        calls.push(['plugin:event|unlisten', { event, eventId: id }]);
        return Promise.resolve();
      });
    },
  };
  window.__ORVANE_IPC__ = ipc;
  return {
    calls,
    commandNames: () => calls.map(([name]) => name),
    emit(event, payload) {
      for (const [id, entry] of listeners) {
        if (entry.event === event) entry.handler({ event, id, payload });
      }
    },
    listenerCount: () => listeners.size,
  };
}
