// The start-up permission gate: the backend's answer plus a microphone probe
// in the web view, since the web view may be refused the device even when the
// system reports it granted.

export async function probeMicrophone(media = globalThis.navigator?.mediaDevices) {
  try {
    const stream = await media.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    return true;
  } catch {
    return false;
  }
}

export function permissionsPass(permissions, microphoneGranted, fnOnlyShortcut) {
  return (
    microphoneGranted === true &&
    permissions?.accessibility === true &&
    (!fnOnlyShortcut || permissions?.input_monitoring === true)
  );
}
