// The start-up permission gate: the backend's answer plus a microphone probe
// in the web view, since the web view may be refused the device even when the
// system reports it granted.

import { writable } from 'svelte/store';

// The last answer of that probe in this window (null before one has
// answered): the guide shows the microphone missing when the gate found it
// missing, so the page and the gate never disagree.
export const probedMicrophone = writable(null);

export async function probeMicrophone(media = globalThis.navigator?.mediaDevices) {
  let granted = false;
  try {
    const stream = await media.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    granted = true;
  } catch {
    granted = false;
  }
  probedMicrophone.set(granted);
  return granted;
}

export function permissionsPass(permissions, microphoneGranted, fnOnlyShortcut) {
  return (
    microphoneGranted === true &&
    permissions?.accessibility === true &&
    (!fnOnlyShortcut || permissions?.input_monitoring === true)
  );
}
