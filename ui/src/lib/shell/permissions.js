// The start-up permission gate: the backend's answer plus a microphone probe
// in the web view, since the web view may be refused the device even when the
// system reports it granted.

import { writable } from 'svelte/store';

// The last answer of that probe in this window (null before one has
// answered): the guide shows the microphone missing when the gate found it
// missing, so the page and the gate never disagree.
export const probedMicrophone = writable(null);

// A web view may hold a media request without answering (a hidden window's
// request waits for the window to be shown): a probe that has no answer by
// then counts as refused, so the gate never waits longer than this.
export const MICROPHONE_PROBE_TIMEOUT_MS = 5000;

export function probeMicrophone(media = globalThis.navigator?.mediaDevices, timeoutMs = MICROPHONE_PROBE_TIMEOUT_MS) {
  return new Promise((resolve) => {
    let settled = false;
    const settle = (granted) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      probedMicrophone.set(granted);
      resolve(granted);
    };
    const timer = setTimeout(() => settle(false), timeoutMs);
    Promise.resolve()
      .then(() => media.getUserMedia({ audio: true }))
      .then(
        (stream) => {
          // A stream that comes after the time-out is let go at once too.
          for (const track of stream.getTracks()) track.stop();
          return true;
        },
        () => false,
      )
      .then(settle);
  });
}

export function permissionsPass(permissions, microphoneGranted, fnOnlyShortcut) {
  return (
    microphoneGranted === true &&
    permissions?.accessibility === true &&
    (!fnOnlyShortcut || permissions?.input_monitoring === true)
  );
}
