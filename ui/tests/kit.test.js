// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { mergeClasses } from '../src/lib/utils.js';
import AlertDialog from '../src/lib/components/ui/AlertDialog.svelte';
import Button from '../src/lib/components/ui/Button.svelte';
import Select from '../src/lib/components/ui/Select.svelte';
import Toaster from '../src/lib/Toaster.svelte';
import { dismissToast, showToast, toasts } from '../src/lib/stores/toasts.js';
import { get } from 'svelte/store';

describe('mergeClasses', () => {
  it.each([
    [['h-10 w-10 rounded-md', 'h-16 w-16 rounded-full'], 'h-16 w-16 rounded-full'],
    [['px-3 py-2', ['px-8', { 'py-4': true, hidden: false }]], 'px-8 py-4'],
    [['bg-primary hover:bg-primary/90', 'bg-destructive'], 'hover:bg-primary/90 bg-destructive'],
    [['select-chevron bg-right', undefined, null, ''], 'select-chevron bg-right'],
    [['text-sm text-muted-foreground', 'text-red-500'], 'text-sm text-red-500'],
  ])('%j → %s', (values, merged) => {
    expect(mergeClasses(...values)).toBe(merged);
  });
});

let component;
afterEach(() => {
  component?.$destroy();
  for (const toast of get(toasts)) dismissToast(toast.id);
});
function mount(Component, props) {
  const target = document.createElement('div');
  document.body.replaceChildren(target);
  component = new Component({ target, props });
  return target;
}

describe('component kit', () => {
  it('lets a caller class win over a button default and passes attributes through', () => {
    const target = mount(Button, { size: 'icon', className: 'h-16 w-16 rounded-full', 'data-x': '1' });
    const button = target.querySelector('button');
    expect(button.className).toMatch(/\bh-16 w-16 rounded-full$/);
    expect(button.className).not.toMatch(/\bh-10\b|\brounded-md\b/);
    expect(button.dataset.x).toBe('1');
    expect(button.type).toBe('button');
  });

  it('selects nothing for an unknown value and keeps it until a choice', async () => {
    const options = [
      { value: 'a', label: 'A' },
      { value: 'b', label: 'B' },
    ];
    const target = mount(Select, { value: 'z', options });
    const select = target.querySelector('select');
    expect(select.selectedIndex).toBe(-1);
    expect(select.className).toContain('select-chevron');
    expect(select.getAttribute('style')).toBeNull();
    const changed = vi.fn();
    component.$on('change', (event) => changed(event.detail));
    select.selectedIndex = 1;
    select.dispatchEvent(new Event('change'));
    await tick();
    expect(changed).toHaveBeenCalledWith('b');
    component.$set({ value: 'a' });
    await tick();
    expect(select.selectedIndex).toBe(0);
  });

  it.each([
    ['Escape on a focused button', (target) => {
      const button = target.querySelector('button');
      button.focus();
      button.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    }, 'cancel'],
    ['a click on the overlay', (target) => target.querySelector('[role="button"]').click(), 'cancel'],
    ['a click inside the panel', (target) => target.querySelector('h3').click(), null],
    ['the confirm button', (target) => target.querySelectorAll('button')[1].click(), 'confirm'],
  ])('dialog: %s', async (_name, act, outcome) => {
    const target = mount(AlertDialog, { open: true, title: 'Delete?', destructive: true });
    expect(target.querySelector('#alert-dialog-description')).toBeNull();
    expect(target.querySelectorAll('button')[1].className).toContain('bg-destructive');
    const events = [];
    component.$on('confirm', () => events.push('confirm'));
    component.$on('cancel', () => events.push('cancel'));
    act(target);
    await tick();
    expect(events).toEqual(outcome ? [outcome] : []);
    expect(target.querySelector('[role="alertdialog"]') === null).toBe(outcome !== null);
  });

  it('draws toasts by type, an unknown type with the info icon and no colour', async () => {
    const target = mount(Toaster);
    showToast('saved', 'success');
    showToast('odd', 'custom');
    await tick();
    const rows = [...target.querySelectorAll('[data-type]')];
    expect(rows.map((row) => row.querySelector('[data-icon]').dataset.icon)).toEqual(['success', 'info']);
    expect(rows[0].className).toContain('bg-green-700');
    expect(rows[1].className).not.toMatch(/bg-(green|red|blue)-/);
    rows[0].querySelector('button[aria-label="关闭提示"]').click();
    await tick();
    expect(target.querySelectorAll('[data-type]')).toHaveLength(1);
  });
});
