// The page API the program injects, played by a script that runs before any
// page script. Commands answer from a table: {value} resolves with the value,
// {error} rejects with it as is (a plain string for the program's commands),
// {pending: true} never settles. Every call is recorded with its arguments;
// `emit` pushes an event to the listeners of the page. `platform` is the
// operating system the bridge names ("linux" unless told otherwise).
export function fakeBridgeScript(config) {
  const install = ({ label, commands, platform }) => {
    const table = { ...commands };
    const calls = [];
    const handlers = new Map();
    const violations = [];
    let nextCallback = 1;
    let nextEventId = 1;
    const defaults = {
      'plugin:event|listen': (args) => ({ value: nextEventId++ }),
      'plugin:event|unlisten': () => ({ value: null }),
    };
    const answer = (command, args) => {
      const entry = table[command] ?? defaults[command]?.(args);
      if (!entry) return Promise.reject(`Command ${command} not found`);
      if (entry.pending) return new Promise(() => {});
      if ('error' in entry) return Promise.reject(entry.error);
      return Promise.resolve(structuredClone(entry.value));
    };
    const ipc = {
      label,
      platform,
      invoke(command, args = {}) {
        calls.push({ command, args: structuredClone(args), at: Date.now() });
        return answer(command, args);
      },
      async listen(event, handler) {
        const callback = nextCallback++;
        const eventId = await ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
        handlers.set(eventId, { event, handler });
        return () => {
          handlers.delete(eventId);
          return ipc.invoke('plugin:event|unlisten', { event, eventId });
        };
      },
      convertFileSrc(path, protocol = 'asset') {
        return `${protocol}://localhost/${encodeURIComponent(path)}`;
      },
    };
    Object.defineProperty(window, '__ORVANE_IPC__', { value: Object.freeze(ipc) });
    document.addEventListener('securitypolicyviolation', (event) => {
      violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
    window.__orvaneFake = {
      calls,
      violations,
      setCommand(command, entry) {
        table[command] = entry;
      },
      emit(event, payload) {
        for (const [id, entry] of handlers) {
          if (entry.event === event) entry.handler({ event, id, payload });
        }
      },
      listenedEvents: () => [...handlers.values()].map((entry) => entry.event),
    };
  };
  const { label = 'settings', commands = {}, platform = 'linux' } = config;
  return `(${install})(${JSON.stringify({ label, commands, platform })});`;
}
