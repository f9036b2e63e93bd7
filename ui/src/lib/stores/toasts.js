import { writable } from 'svelte/store';

const MAX_TOASTS = 5;
const ID_MODULUS = 1000000;

const list = writable([]);
let lastId = 0;

// Oldest first, at most five.
export const toasts = { subscribe: list.subscribe };

export function dismissToast(id) {
  list.update((entries) => entries.filter((toast) => toast.id !== id));
}

// Adds a toast and answers its id; a positive duration removes it after that
// many milliseconds unless it was closed or pushed out before.
export function showToast(message, type = 'success', duration = 2000) {
  lastId = (lastId + 1) % ID_MODULUS;
  const id = lastId;
  list.update((entries) => [...entries, { id, message, type, duration }].slice(-MAX_TOASTS));
  if (duration > 0) setTimeout(() => dismissToast(id), duration);
  return id;
}
