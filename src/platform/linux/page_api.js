// The page API, window.__ORVANE_IPC__: label, platform, invoke, listen,
// channel, Channel and convertFileSrc. The program embeds this file at build
// time and injects it at document start into each view's top frame, over the
// view's "orvane" message handler; the page tests run the same file over a
// transport of their own.
//
// `port.postMessage({command, args})` answers a promise of the envelope as
// JSON text, {"ok":true,"value":...} or {"ok":false,"error":...}: the
// program's web view rejects it with an Error whose message is that text
// (the bridge sends text that needs no JavaScript context), another
// transport may fulfil it with the text. The text is parsed here, so every
// object reaches the page with its members in the order the backend wrote
// them (a value handed over by the web view itself would not keep that
// order).
//
// Every answer is an envelope, so a rejection reaches the caller as the
// backend's own value (a plain string), not as an Error object.
//
// Events and channel messages come back as JSON text through the two hidden
// members `__deliver` and `__channel`.
function orvanePageApi(label, platform, port) {
  const callbacks = new Map();
  let nextCallback = 1;
  // Channels: `channel(fn)` answers plain data {__channel__: id} for a
  // command argument; a function, a Channel, or any object with an
  // `onmessage` function given as a top-level argument is turned into the same.
  // The backend sends the channel's messages in order and then a last one
  // that ends it, before the command answers; a successful answer waits for
  // that end, so every message is handled before the caller resumes.
  const channels = new Map();
  const ends = new Map();
  class Channel {
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : null;
    }
  }
  const openChannel = (target) => {
    const id = nextCallback++;
    channels.set(id, target);
    let ended;
    const promise = new Promise((resolve) => {
      ended = resolve;
    });
    ends.set(id, { promise, ended });
    return id;
  };
  const closeChannel = (id) => {
    channels.delete(id);
    ends.delete(id);
  };
  const channel = (onmessage) => ({ __channel__: openChannel(onmessage) });
  const isChannel = (value) =>
    typeof value === 'function' ||
    value instanceof Channel ||
    (value !== null && typeof value === 'object' && typeof value.onmessage === 'function');
  const channelId = (value) =>
    value !== null && typeof value === 'object' && Number.isInteger(value.__channel__) && ends.has(value.__channel__)
      ? value.__channel__
      : null;
  const withChannels = (args) => {
    if (args === null || typeof args !== 'object' || Array.isArray(args)) return [args, []];
    const out = {};
    const used = [];
    for (const [key, value] of Object.entries(args)) {
      if (isChannel(value)) {
        const id = openChannel(value);
        used.push(id);
        out[key] = { __channel__: id };
      } else {
        const id = channelId(value);
        if (id !== null) used.push(id);
        out[key] = value;
      }
    }
    return [out, used];
  };
  const parseEnvelope = (text) => {
    try {
      return typeof text === 'string' ? JSON.parse(text) : null;
    } catch {
      return null;
    }
  };
  // The envelope a rejection carries, or null for a failure of the post itself.
  const rejectedEnvelope = (error) => {
    const envelope = parseEnvelope(typeof error === 'string' ? error : error?.message);
    return envelope !== null && typeof envelope === 'object' && typeof envelope.ok === 'boolean'
      ? envelope
      : null;
  };
  const invoke = (command, args = {}) => {
    const [sent, used] = withChannels(args === undefined ? {} : args);
    // A call refused before its channels were ended (by the backend, or
    // before it could be posted) hears nothing more on them.
    const release = () => used.forEach(closeChannel);
    let posted;
    try {
      posted = Promise.resolve(port.postMessage({ command: String(command), args: sent }));
    } catch (error) {
      release();
      return Promise.reject(error);
    }
    const answer = async (envelope) => {
      if (envelope && envelope.ok === true) {
        await Promise.all(used.map((id) => (ends.has(id) ? ends.get(id).promise : null)));
        return envelope.value;
      }
      release();
      throw envelope ? envelope.error : 'invalid answer';
    };
    return posted.then(
      (text) => answer(parseEnvelope(text)),
      (error) => {
        const envelope = rejectedEnvelope(error);
        if (envelope) return answer(envelope);
        release();
        throw error;
      },
    );
  };
  const deliverChannel = (text) => {
    const message = JSON.parse(text);
    const target = channels.get(message.id);
    if (message.end) {
      channels.delete(message.id);
      const end = ends.get(message.id);
      ends.delete(message.id);
      if (end) end.ended();
    }
    if (!target || !('message' in message)) return;
    try {
      if (typeof target === 'function') target(message.message);
      else if (typeof target.onmessage === 'function') target.onmessage(message.message);
    } catch (error) {
      console.error(error);
    }
  };
  const listen = async (event, handler) => {
    const id = nextCallback++;
    callbacks.set(id, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
    } catch (error) {
      callbacks.delete(id);
      throw error;
    }
    return () => {
      callbacks.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId });
    };
  };
  const deliver = (text) => {
    const message = JSON.parse(text);
    for (const [handlerId, eventId] of message.targets) {
      const handler = callbacks.get(handlerId);
      if (!handler) continue;
      try {
        handler({ event: message.event, id: eventId, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  const api = {
    label,
    platform,
    invoke,
    listen,
    channel,
    Channel,
    convertFileSrc: (path, protocol = 'asset') => protocol + '://localhost/' + encodeURIComponent(path),
  };
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(api, '__channel', { value: deliverChannel });
  return Object.freeze(api);
}
