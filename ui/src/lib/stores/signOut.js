import { get, writable } from 'svelte/store';

// Set while a sign-out the user asked for is in flight: the backend announces
// the signed-out state before `logout` answers, and the root must not mistake
// it for an expired login. The panel window hears the same announcement, so
// the flag is also kept in the storage both windows share; it carries the
// moment it was set and is trusted for a minute only, so a settings page that
// went away in the middle of a sign-out does not silence a later expiry.
const STORAGE_KEY = 'orvane.signOutStartedAt';
const TRUSTED_FOR_MS = 60_000;

const local = writable(false);

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const signOutInProgress = {
  subscribe: local.subscribe,
  set(value) {
    local.set(value);
    try {
      if (value) storage()?.setItem(STORAGE_KEY, String(Date.now()));
      else storage()?.removeItem(STORAGE_KEY);
    } catch {
      // A storage that refuses writes leaves the flag to this window.
    }
  },
};

// Whether a window, this one or another, is signing the user out right now.
export function signOutAsked() {
  if (get(local)) return true;
  let startedAt = NaN;
  try {
    startedAt = Number(storage()?.getItem(STORAGE_KEY));
  } catch {
    return false;
  }
  const age = Date.now() - startedAt;
  return Number.isFinite(age) && age >= 0 && age < TRUSTED_FOR_MS;
}
