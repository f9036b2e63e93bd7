// The page API the program injects (src/platform/linux/page_api.js, the same
// file), installed before any page script over a transport that plays the
// backend. Commands answer from a table: {value} resolves with the value,
// {error} rejects with it as is (a plain string for the program's commands),
// {pending: true} never settles, {held: true} waits until a test settles it
// with `release`. Answers travel as JSON text, as the program's do. Every
// call is recorded with its arguments as sent; `emit` pushes an event to the
// listeners of the page, `send` a message to a channel the page made; a
// command that answers with a value ends its channels first, as the backend
// does. `platform` is the operating system the bridge names ("linux" unless
// told otherwise).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export const PAGE_API_SOURCE = readFileSync(
  resolve(import.meta.dirname, '../../../src/platform/linux/page_api.js'),
  'utf8',
);

export function fakeBridgeScript(config) {
  const install = (orvanePageApi, { label, commands, platform }) => {
    const table = { ...commands };
    const calls = [];
    const listeners = new Map();
    const held = [];
    const violations = [];
    let nextEventId = 1;
    const envelope = (entry) =>
      JSON.stringify('error' in entry ? { ok: false, error: entry.error } : { ok: true, value: entry.value ?? null });
    const channelsOf = (args) =>
      Object.values(args ?? {})
        .filter((value) => value !== null && typeof value === 'object' && Number.isInteger(value.__channel__))
        .map((value) => value.__channel__);
    let api = null;
    // What the backend does on a successful answer: end the call's channels.
    const answer = (args, entry) => {
      if (!('error' in entry)) for (const id of channelsOf(args)) api.__channel(JSON.stringify({ id, end: true }));
      return envelope(entry);
    };
    const defaults = {
      'plugin:event|listen': (args) => {
        const eventId = nextEventId++;
        listeners.set(eventId, { event: args.event, handler: args.handler });
        return { value: eventId };
      },
      'plugin:event|unlisten': (args) => {
        listeners.delete(args.eventId);
        return { value: null };
      },
    };
    const port = {
      postMessage({ command, args }) {
        calls.push({ command, args: JSON.parse(JSON.stringify(args)), at: Date.now() });
        const entry = table[command] ?? defaults[command]?.(args);
        if (!entry) return Promise.resolve(envelope({ error: `Command ${command} not found` }));
        if (entry.pending) return new Promise(() => {});
        if (entry.held) return new Promise((settle) => held.push({ command, args, settle }));
        return Promise.resolve(answer(args, entry));
      },
    };
    api = orvanePageApi(label, platform, port);
    Object.defineProperty(window, '__ORVANE_IPC__', { value: api });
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
        const targets = [...listeners]
          .filter(([, listener]) => listener.event === event)
          .map(([eventId, listener]) => [listener.handler, eventId]);
        if (targets.length) api.__deliver(JSON.stringify({ event, payload, targets }));
      },
      listenedEvents: () => [...listeners.values()].map((listener) => listener.event),
      send(channelId, message) {
        api.__channel(JSON.stringify({ id: channelId, message }));
      },
      // Settles the oldest held call of `command` with {value} or {error}.
      release(command, entry) {
        const index = held.findIndex((call) => call.command === command);
        if (index < 0) throw new Error(`no held call of ${command}`);
        const [call] = held.splice(index, 1);
        call.settle(answer(call.args, entry));
      },
    };
  };
  const { label = 'settings', commands = {}, platform = 'linux' } = config;
  return `(() => {\n${PAGE_API_SOURCE}\n(${install})(orvanePageApi, ${JSON.stringify({ label, commands, platform })});\n})();`;
}
