// The page API the program injects (src/platform/linux/page_api.js, the same
// file), installed in the test's window over a transport that plays the
// backend: commands answer from a table of handlers, their answers travel as
// JSON text as the program's do, and events can be sent to the registered
// listeners. A handler is called with the arguments as sent and the fake
// itself (for `send` on a channel it was given); a value it throws becomes
// the rejection, as the backend's error value, except an Error, which fails
// the posting itself. A successful answer ends the call's channels first, as
// the backend does.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const SOURCE = readFileSync(resolve(import.meta.dirname, '../../src/platform/linux/page_api.js'), 'utf8');
// eslint-disable-next-line no-new-func
export const orvanePageApi = new Function(`${SOURCE}\nreturn orvanePageApi;`)();

const channelsOf = (args) =>
  Object.values(args ?? {})
    .filter((value) => value !== null && typeof value === 'object' && Number.isInteger(value.__channel__))
    .map((value) => value.__channel__);

export function installFakeIpc({ label = 'settings', commands = {} } = {}) {
  const calls = [];
  const listeners = new Map();
  let nextEventId = 1;
  let api = null;
  const fake = {
    calls,
    commandNames: () => calls.map(([name]) => name),
    emit(event, payload) {
      const targets = [...listeners]
        .filter(([, listener]) => listener.event === event)
        .map(([eventId, listener]) => [listener.handler, eventId]);
      if (targets.length) api.__deliver(JSON.stringify({ event, payload, targets }));
    },
    send(channelId, message) {
      api.__channel(JSON.stringify({ id: channelId, message }));
    },
    listenerCount: () => listeners.size,
  };
  const defaults = {
    'plugin:event|listen': (args) => {
      const eventId = nextEventId++;
      listeners.set(eventId, { event: args.event, handler: args.handler });
      return eventId;
    },
    'plugin:event|unlisten': (args) => {
      listeners.delete(args.eventId);
      return null;
    },
  };
  const port = {
    async postMessage({ command, args }) {
      calls.push([command, JSON.parse(JSON.stringify(args))]);
      const handler = commands[command] ?? defaults[command];
      if (!handler) return JSON.stringify({ ok: false, error: `Command ${command} not found` });
      let value;
      try {
        value = await handler(args, fake);
      } catch (error) {
        if (error instanceof Error) throw error;
        return JSON.stringify({ ok: false, error: error ?? null });
      }
      for (const id of channelsOf(args)) api.__channel(JSON.stringify({ id, end: true }));
      return JSON.stringify({ ok: true, value: value ?? null });
    },
  };
  api = orvanePageApi(label, 'linux', port);
  window.__ORVANE_IPC__ = api;
  return Object.assign(fake, { api });
}
