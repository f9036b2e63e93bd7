#include "platform/linux/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace orvane::platform::linux {
namespace {

std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every answer is an envelope {ok, value | error}, so a rejection reaches the
// caller as the backend's own value (a plain string), not as an Error object.
constexpr std::string_view script_body = R"JS(
  const port = window.webkit.messageHandlers.orvane;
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
    const promise = new Promise((resolve) => { ended = resolve; });
    ends.set(id, { promise, ended });
    return id;
  };
  const channel = (onmessage) => ({ __channel__: openChannel(onmessage) });
  const isChannel = (value) =>
    typeof value === 'function' ||
    value instanceof Channel ||
    (value !== null && typeof value === 'object' && typeof value.onmessage === 'function');
  const channelId = (value) =>
    value !== null && typeof value === 'object' && Number.isInteger(value.__channel__) &&
    ends.has(value.__channel__) ? value.__channel__ : null;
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
  const invoke = (command, args = {}) => {
    const [sent, used] = withChannels(args === undefined ? {} : args);
    let posted;
    try {
      posted = port.postMessage({ command: String(command), args: sent });
    } catch (error) {
      return Promise.reject(error);
    }
    return posted.then(async (envelope) => {
      if (envelope && envelope.ok === true) {
        await Promise.all(used.map((id) => (ends.has(id) ? ends.get(id).promise : null)));
        return envelope.value;
      }
      throw envelope ? envelope.error : 'no answer';
    });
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
    platform: 'linux',
    invoke,
    listen,
    channel,
    Channel,
    convertFileSrc: (path, protocol = 'asset') => protocol + '://localhost/' + encodeURIComponent(path),
  };
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(api, '__channel', { value: deliverChannel });
  Object.defineProperty(window, '__ORVANE_IPC__', { value: Object.freeze(api) });
)JS";

}  // namespace

std::string bridge_script(std::string_view window_label) {
    std::string out =
        "(() => {\n  if (window.top !== window || window.__ORVANE_IPC__) return;\n  const label = ";
    out += js_string(window_label);
    out += ";";
    out += script_body;
    out += "})();\n";
    return out;
}

std::string event_delivery_script(std::string_view message_json) {
    return "window.__ORVANE_IPC__ && window.__ORVANE_IPC__.__deliver(" + js_string(message_json) +
           ");";
}

std::string channel_delivery_script(std::string_view message_json) {
    return "window.__ORVANE_IPC__ && window.__ORVANE_IPC__.__channel(" + js_string(message_json) +
           ");";
}

}  // namespace orvane::platform::linux
