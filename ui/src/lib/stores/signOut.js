import { writable } from 'svelte/store';

// Set while a sign-out the user asked for is in flight: the backend announces
// the signed-out state before `logout` answers, and the root must not mistake
// it for an expired login.
export const signOutInProgress = writable(false);
