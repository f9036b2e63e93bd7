import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

let store;
beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  store = await import('../src/lib/stores/toasts.js');
});
afterEach(() => vi.useRealTimers());

const messages = () => get(store.toasts).map((toast) => toast.message);

describe('toasts', () => {
  it('numbers toasts from 1 and keeps their fields', () => {
    store.showToast('saved');
    store.showToast('failed', 'error', 4000);
    expect(get(store.toasts)).toEqual([
      { id: 1, message: 'saved', type: 'success', duration: 2000 },
      { id: 2, message: 'failed', type: 'error', duration: 4000 },
    ]);
  });

  it('drops the oldest of six at once, and its timer later removes nothing', () => {
    store.showToast('first', 'info', 1000);
    for (const name of ['b', 'c', 'd', 'e', 'f']) store.showToast(name, 'info', 0);
    expect(messages()).toEqual(['b', 'c', 'd', 'e', 'f']);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual(['b', 'c', 'd', 'e', 'f']);
  });

  it('removes a toast after its duration; zero or less stays until closed', () => {
    store.showToast('short', 'success', 1800);
    store.showToast('sticky', 'error', 0);
    store.showToast('negative', 'error', -1);
    vi.advanceTimersByTime(1799);
    expect(messages()).toEqual(['short', 'sticky', 'negative']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(['sticky', 'negative']);
  });

  it('a toast closed by hand stays closed when its timer fires', () => {
    const id = store.showToast('closed', 'success', 2000);
    store.showToast('kept', 'success', 0);
    store.dismissToast(id);
    store.dismissToast(424242);
    expect(messages()).toEqual(['kept']);
    vi.advanceTimersByTime(2000);
    expect(messages()).toEqual(['kept']);
  });
});
