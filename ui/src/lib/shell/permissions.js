// The start-up permission gate: the backend's answer plus a microphone probe
// in the web view, since the web view may be refused the device even when the
// system reports it granted.

import { writable } from 'svelte/store';

// The last answer of that probe in this window (null before one has
// answered): the guide shows the microphone missing when the gate found it
// missing, so the page and the gate never disagree.
export const probedMicrophone = writable(null);

// A web view may hold a media request without answering (a hidden window's
// request waits for the window to be shown), and a busy machine may take a
// while over the first one: a probe that has no answer by then counts as
// refused, so the gate never waits longer than this. Its answer, when it
// comes later, is still recorded and handed to `onLateAnswer`, so a
// microphone that was only slow to answer does not keep the gate shut.
export const MICROPHONE_PROBE_TIMEOUT_MS = 5000;

export function probeMicrophone(
  media = globalThis.navigator?.mediaDevices,
  { timeoutMs = MICROPHONE_PROBE_TIMEOUT_MS, onLateAnswer = null } = {},
) {
  return new Promise((resolve) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      probedMicrophone.set(false);
      resolve(false);
    }, timeoutMs);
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
      .then((granted) => {
        probedMicrophone.set(granted);
        if (!timedOut) {
          clearTimeout(timer);
          resolve(granted);
        } else {
          onLateAnswer?.(granted);
        }
      });
  });
}

export function permissionsPass(permissions, microphoneGranted, fnOnlyShortcut) {
  return (
    microphoneGranted === true &&
    permissions?.accessibility === true &&
    (!fnOnlyShortcut || permissions?.input_monitoring === true)
  );
}
