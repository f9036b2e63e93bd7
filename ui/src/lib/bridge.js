// Calls into the backend through the object the program injects into every
// page before any script runs. Answers and rejections are passed on exactly as
// the backend gave them: for the program's own commands a rejection is the
// plain message text that pages show or log unchanged.

function ipc() {
  const bridge = window.__ORVANE_IPC__;
  if (!bridge) throw new Error('the backend bridge is not available in this page');
  return bridge;
}

export function invoke(command, args = {}) {
  try {
    return ipc().invoke(command, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

// Subscribes to a backend event; answers a promise of the unlisten function.
export function listen(event, handler) {
  try {
    return ipc().listen(event, handler);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The asset-protocol address of a local file (application icons).
export function convertFileSrc(path, protocol = 'asset') {
  return ipc().convertFileSrc(path, protocol);
}

// A channel on which the backend reports the progress of a long command.
// The answered value is plain data ({__channel__: id}) that the page passes
// as a command argument; the backend's messages on it reach `onMessage` one
// by one, in the order it sent them, all before the command itself answers.
export function createChannel(onMessage) {
  return ipc().channel(onMessage);
}
