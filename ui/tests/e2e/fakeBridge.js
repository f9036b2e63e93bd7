// The page API the program injects, played by a script that runs before any
// page script. Commands answer from a table: {value} resolves with the value,
// {error} rejects with it as is (a plain string for the program's commands),
// {pending: true} never settles, {held: true} waits until a test settles it
// with `release`. Every call is recorded with its arguments; `emit` pushes an
// event to the listeners of the page, `send` a message to a channel the page
// made. `platform` is the operating system the bridge names ("linux" unless
// told otherwise).
export function fakeBridgeScript(config) {
  const install = ({ label, commands, platform }) => {
    const table = { ...commands };
    const calls = [];
    const handlers = new Map();
    const channels = new Map();
    const held = [];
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
      if (entry.held) return new Promise((resolve, reject) => held.push({ command, resolve, reject }));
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
      channel(onMessage) {
        const id = nextCallback++;
        channels.set(id, onMessage);
        return Object.freeze({ __channel__: id });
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
      send(channelId, message) {
        channels.get(channelId)(message);
      },
      // Settles the oldest held call of `command` with {value} or {error}.
      release(command, entry) {
        const index = held.findIndex((call) => call.command === command);
        if (index < 0) throw new Error(`no held call of ${command}`);
        const [call] = held.splice(index, 1);
        if ('error' in entry) call.reject(entry.error);
        else call.resolve(entry.value);
      },
    };
  };
  const { label = 'settings', commands = {}, platform = 'linux' } = config;
  return `(${install})(${JSON.stringify({ label, commands, platform })});`;
}
